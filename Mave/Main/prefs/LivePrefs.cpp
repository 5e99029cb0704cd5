/*
 * Copies numbered preferences out of the store into plain globals, so that other code reads a
 * variable instead of searching the preset tree. ReloadLivePrefs is the entry point; partway
 * through, ReloadRamBudget settles the cache-size preference, converts it from gigabytes to bytes
 * and applies it to the shared frame cache under that cache's lock. LensModelPref keeps no copy
 * and reads the store at the call.
 */
#include "Mave/Main/prefs/LivePrefs.h"

#include <cmath>

#include "Mave/Main/image/RAManager.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Rin/SystemInfo.h"

// The preference defaults, until the preferences are loaded.
int dont_use_middle = 0;
int click_on_off = 0;
int city_models = 0;
int enable_vertex_buffer_objects = 1;
int maya_navigation = -1;
int draw_trackers_as_X = 0;
int check_glerrs = 1;
int xfkey_default_keytype = 63;
int hitlineTOL = 4;

namespace {

constexpr int kPrefLensModel = 508;
constexpr int kLensModelTypes = 12;
// Whole MiB past which a budget would not fit 64 bits.
constexpr double kMostBudgetMiB = 8.0e12;

void ReloadRamBudget() {
    // Only an exact 0 asks for a default. If the memory query fails, physical is 0, the default is
    // 0 again and the next reload retries.
    if (prefs->GetD(kPrefMaxRamCache) == 0) {
        MEMORYSTATUSEX memory = {};
        memory.dwLength = sizeof(memory);
        const uint64_t physical = GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys : 0;
        const int opened = wfpresets ? wfpresets->OpenEdit() : 0;
        prefs->SetD(DefaultRamCacheGB(physical), kPrefMaxRamCache);
        if (opened) prefs->Accept("Set default maximum RAM cache");
    }
    ApplyRamCacheBudget(RamCacheBudget(prefs->GetD(kPrefMaxRamCache)));
}

}  // namespace

double DefaultRamCacheGB(uint64_t physicalBytes) {
    // 15.9 GiB: 9.54 times 20 is 190.8, rounded to 191, times 0.05 gives 9.55.
    return std::nearbyint(static_cast<double>(physicalBytes) * 0.6 / 1073741824.0 * 20) * 0.05;
}

int64_t RamCacheBudget(double gigabytes) {
    const double mebibytes = std::trunc(gigabytes * 1024);
    // The negated test sends NaN to the floor as well.
    if (!(mebibytes > 0)) return kRamBudgetFloor;
    const int64_t budget = static_cast<int64_t>(mebibytes < kMostBudgetMiB ? mebibytes : kMostBudgetMiB)
                           << 20;
    return budget > kRamBudgetFloor ? budget : kRamBudgetFloor;
}

void ApplyRamCacheBudget(int64_t budget) {
    EnterCriticalSection(&ramgr.lock);
    while (ramgr.inUse > budget) {
        const int64_t before = ramgr.inUse;
        // An eviction that frees nothing must end the loop, or it would spin with the lock held.
        // The budget is stored even when usage is still above it.
        if (!ramgr.DropSomething() || ramgr.inUse == before) break;
    }
    ramgr.budget = budget;
    LeaveCriticalSection(&ramgr.lock);
}

void global::ReloadLivePrefs() {
    if (!prefs) return;
    dont_use_middle = SecureGetI(prefs, 21);
    click_on_off = SecureGetI(prefs, 47);
    read1FAtATime = SecureGetI(prefs, 70);
    readerThreading = SecureGetI(prefs, 191);
    ReloadRamBudget();
    crush_disk_cache = SecureGetI(prefs, 195);
    city_models = SecureGetI(prefs, 207);
    enable_vertex_buffer_objects = SecureGetI(prefs, 213);
    maya_navigation = SecureGetI(prefs, 214);
    draw_trackers_as_X = SecureGetI(prefs, 215);
    check_glerrs = SecureGetI(prefs, 112);
    // Both set gives 63, only 324 gives 7, neither gives 0.
    xfkey_default_keytype = (SecureGetI(prefs, 324) ? 7 : 0) + (SecureGetI(prefs, 325) ? 56 : 0);
    hitlineTOL = SecureGetI(prefs, 363);
    raw_caching = SecureGetI(prefs, 381);
}

int LensModelPref() {
    // The stored number comes from a preset file: a type outside the models falls back to Classic.
    const int type = SecureGetI(prefs, kPrefLensModel) + 1;
    return type >= 1 && type <= kLensModelTypes ? type : 1;
}
