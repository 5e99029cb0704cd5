/*
 * Starts the core once per process and owns its single application object. The constructor builds
 * tables, presets, preferences and the thread pool before creating the application, because the
 * later steps use the earlier ones. takeApplication moves the object out to one borrower at a time
 * and returnApplication puts it back. The destructor writes the view settings into the preferences
 * before freeing either.
 */
#include "libquorvista/QuorvistaInstance.h"

#include <new>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/Folders.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/lens/WarpFilterTables.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/PresetSources.h"
#include "Mave/Main/prefs/ResetPrefs.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/tracker/InteRgn.h"
#include "libquorvista/CoreTables.h"
#include "libquorvista/TearDownFailure.h"

namespace QuorvistaLib {
namespace {

constexpr int kPrefThreads = 27;
constexpr int kThreadsEnable = 1;

// The preset store and its sources; a store left by an earlier start-up that failed later is kept.
void initialiseGlobalWFPresets() {
    if (wfpresets) return;
    wfpresets = new WFPresetStore;
    // suspension is a counter, raised for the duration of the load and lowered again afterwards.
    ++wfpresets->suspension;
    RString error;
    wfpresets->LoadAllSources(nullptr, error);
    --wfpresets->suspension;
}

// Settings the plug-in needs whatever the defaults say.
void ForceSettings() {
    const struct {
        int number, value;
    } kForced[] = {{344, 0}, {496, 0}, {19, 1}, {296, 1}, {191, 1}, {70, 0}, {60, 0}};
    const int opened = wfpresets->OpenEdit();
    // The table lists number then value, but SecureSetI takes the value first. Swapping them
    // compiles silently and writes another preference.
    for (const auto& f : kForced) SecureSetI(prefs, f.value, f.number);
    if (opened) prefs->Accept("Initial settings");
}

// The view settings of the application object back into the preferences, in one edit step that is
// closed also when a write raises.
void SaveViewSettings(const QvoI& app) {
    constexpr const char* kStep = "Settings in QuorvistaInstance destructor";
    const int opened = wfpresets->OpenEdit();
    try {
        // Each flag is reduced to 0 or 1: viewFlags 0x800 has only bit 11 set, so preference 45
        // gets 1 and 76 gets 0.
        SecureSetI(prefs, (app.viewFlags >> 11) & 1, 45);
        SecureSetI(prefs, (app.viewFlags >> 8) & 1, 76);
        SecureSetI(prefs, app.trackerAppearance, 77);
        SecureSetI(prefs, app.manyFloatingWindows, 66);
    } catch (...) {
        if (opened) prefs->Accept(kStep);
        throw;
    }
    if (opened) prefs->Accept(kStep);
}

// The pool's thread count for a value of the threads preference; 0 for no pool.
int PoolThreads(int setting) {
    // With max_threads 8 the settings 1 to 4 give 8, 1, 4 and 12 threads. With max_threads 1,
    // setting 3 halves to 0 and so means no pool.
    switch (setting) {
        case 1:
            return max_threads;
        case 2:
            return 1;
        case 3:
            return max_threads / 2;
        case 4:
            return max_threads * 3 / 2;
        default:
            return 0;
    }
}

}  // namespace

std::shared_ptr<QuorvistaInstance> QuorvistaInstance::instance() {
    // Initialising a local static is thread-safe. If the constructor throws, the next call runs it
    // again, which is why it checks for globals that already exist before creating them.
    static const std::shared_ptr<QuorvistaInstance> one = std::make_shared<QuorvistaInstance>();
    return one;
}

QuorvistaInstance::QuorvistaInstance() {
    CheckCPUFeatures();
    // Without AVX the instance exists but holds no application, so takeApplication returns null.
    if (!(cpu_features & kCpuAvx)) return;
    SetupFolderLocations(nullptr);
    // The previous logger is kept until the new one is in place and destroyed only then.
    std::unique_ptr<Loggia> replaced = std::move(loggia);
    loggia = std::make_unique<Loggia>();
    replaced.reset();

    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
    if (!BuildBilinearFilter()) throw std::bad_alloc();
    ZBuildZSampleFilters();
    if (!BuildIdentityLut()) throw std::bad_alloc();
    InteRgnSetup();
    InitLensManager();
    if (!colormap_manager) colormap_manager = new ColorMapManager;
    colormap_manager->UpdatedMaps();

    initialiseGlobalWFPresets();
    ResetPrefs(0);
    // Must follow ResetPrefs, so that the forced values replace the defaults.
    if (prefs) ForceSettings();
    global::ReloadLivePrefs();
    if (!FillColourCache()) throw std::bad_alloc();
    config.LoadBlob(config_bin, config_bin_size);

    if (prefs) {
        const int opened = wfpresets->OpenEdit();
        SecureSetI(prefs, kThreadsEnable, kPrefThreads);
        if (opened) prefs->Accept("Set PREF_THREAD");
    }
    CheckMaxThreads();
    const int threads = PoolThreads(SecureGetI(prefs, kPrefThreads));
    if (threads > 0 && !task_server) task_server = new ParallelServer(threads);

    application_ = std::make_unique<QvoI>(1, nullptr);
    // These globals do not own the application. They stay valid while it is lent out, since moving
    // the unique_ptr does not move the object.
    direct_qvs = application_.get();
    direct_qvs_scene = application_.get();
    if (cali_manager) cali_manager->UpdatedLenses();
    colormap_manager->UpdatedMaps();
}

QuorvistaInstance::~QuorvistaInstance() {
    // Nothing is saved when the application is still lent out or was never created. Exceptions are
    // caught here because one leaving a destructor would end the process.
    if (application_ && prefs && wfpresets) {
        try {
            SaveViewSettings(*application_);
        } catch (...) {
            reportTearDownFailure("Saving the view settings");
        }
    }
    delete prefs;
    prefs = nullptr;
    direct_qvs = nullptr;
    direct_qvs_scene = nullptr;
    application_.reset();
}

std::unique_ptr<QvoI> QuorvistaInstance::takeApplication() {
    std::lock_guard<std::mutex> hold(handOver_);
    // The move leaves application_ null, so a second caller gets null until the first hands the
    // object back. The mutex makes the test and the hand-over one step.
    return std::move(application_);
}

void QuorvistaInstance::returnApplication(std::unique_ptr<QvoI> application) {
    std::lock_guard<std::mutex> hold(handOver_);
    application_ = std::move(application);
}

}  // namespace QuorvistaLib
