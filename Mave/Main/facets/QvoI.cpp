// The application object: construction from preferences, shot image sizes and the refresh.

#include "Mave/Main/facets/QvoI.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/SolverRate.h"
#include "Rin/Semaphore.h"

// Builds the application object from preferences, answers shot size and region queries, and brings
// the current state back in line with the scene after it changes. It also carries solver messages
// to the callback, the pending list and the scene's solver text, and reads keyed channels for the
// solver. Message handling is guarded by messageLock; ReloadAll takes no lock.
QvoI* direct_qvs = nullptr;

namespace {

// The bits that the constructor takes from preferences (0x800, 0x100, 0x8000 and 0x300010) are all
// clear here, so ORing them in is enough.
constexpr int kInitialViewFlags = 0xC162ED;
// Height sits in the upper 32 bits and width in the lower 32, the half that FlexShotWidth takes.
constexpr uint64_t kDefaultShotDim = uint64_t{1080} << 32 | 1920;

}  // namespace

QvoI::QvoI(int nameCamera, std::shared_ptr<app::IUserInterface> ui) : userInterface(std::move(ui)) {
    manyFloatingWindows = PrefInt(66);
    notifyEvent = CreateEvent(nullptr, 0, 0, nullptr);
    startCount = SolverClock();
    lapCount = SolverClock();
    openGLCamera = PrefInt(62);
    openGL3D = PrefInt(63);
    softwareMeshRender = PrefInt(199);
    viewFlags = kInitialViewFlags;
    if (PrefInt(45)) viewFlags |= 0x800;
    if (PrefInt(76)) viewFlags |= 0x100;
    // The mask lets this preference reach bits 4, 20 and 21 only, whatever else its value holds.
    viewFlags |= PrefInt(72) & 0x300010;
    trackerAppearance = PrefInt(77);
    const struct { int pref, bit; } kBurnBits[] = {{478, 4}, {479, 1}, {480, 2}, {481, 8}};
    for (const auto& b : kBurnBits)
        if (PrefInt(b.pref)) burnFlags |= b.bit;
    burnWhat = PrefInt(476);
    if (PrefInt(32)) viewFlags |= 0x8000;
    if (nameCamera == 0) defaultCameraName = "Camera";

    wholeAffectsMeshes = PrefInt(298);
    keyAllSplinePoints[0] = PrefInt(345);
    keyAllSplinePoints[1] = PrefInt(345);
    groupByColor = PrefInt(75);
    showPaths = PrefInt(338);
    showSeedKeys = PrefInt(365);
    objectColorPaths = PrefInt(423);
    timebarBackground = PrefInt(315);
    keyAutogenerate = PrefInt(73);
    autoSmooth = PrefInt(74);
    showViewportSpacing = PrefInt(447);
    rotationSnap = PrefDouble(515);
    greenscreenAlpha = PrefDouble(490);
}

QvoI::~QvoI() {
    // Left to the members' own destruction, otherScene would go first and the mesh caches after
    // the solver; the explicit calls fix the opposite order.
    meshCaches.Clear();
    if (notifyEvent) CloseHandle(notifyEvent);
    solver.reset();
    otherScene.reset();
}

uint64_t QvoI::GetShotDim(ShInt shot) {
    const std::shared_ptr<ShotCache> cache = GetShotCache(shot);
    return cache ? cache->GetDim() : kDefaultShotDim;
}

void QvoI::GetShotROI(ShInt shot, int f, DRect& region) {
    const std::shared_ptr<ShotCache> cache = GetShotCache(shot);
    if (cache)
        cache->GetShotROI(f, region);
    else
        TrackerAccess::GetShotROI(shot, f, region);
}

void QvoI::AddCameraSpline(ShInt shot, Pint camera) {
    SetSplineObj(NewSpline(shot, scene::FullSpline), camera);
}

void QvoI::ReloadAll() {
    ReloadShots();
    // The order matters: the shot comes from the active object, and the frame limits below come
    // from that shot.
    activeObject = GetI(0, 6);
    activeShot = GetI(3, activeObject, objf::kShot);
    SetgBiasFrameNum(activeShot);
    const int first = GetI(1, activeShot, shotf::kFirstFrame);
    const int last = GetI(1, activeShot, shotf::kLastFrame);
    // The smaller limit is taken so that a shot whose last frame precedes its first ends on last.
    // With limits 10 and 50, frame 3 moves to 10.
    if (currentFrame < first) currentFrame = std::min(first, last);
    if (currentFrame > last) currentFrame = last;
    // One end outside the shot resets the whole range instead of clamping it: 20 to 80 in a shot
    // of 10 to 50 becomes 10 to 50.
    if (rangeStart < first || rangeStart > last || rangeEnd < first || rangeEnd > last) {
        rangeStart = first;
        rangeEnd = last;
    }
    Tab<CamView*> views;
    const int viewCount = CamViewList(views);
    for (int i = 0; i < viewCount; ++i) views[i]->CheckShotObj();
    ReloadTrackers();
}

// Solver messages and keyed reads for the solver.

namespace {

constexpr unsigned kRefreshSolverText = 3856;
constexpr double kRefreshSeconds = 2.0;
constexpr double kDecibelToLn = 0.11512925464970229;  // ln(10)/20
constexpr int kSceneSolverText = 76;

void AppendLine(std::vector<std::string>& list, const char* text) {
    // Capacity grows by three eighths but by at least 256 entries, so 256 asks for 512 and 1000
    // for 1375.
    if (list.size() == list.capacity()) {
        const size_t capacity = list.capacity();
        list.reserve(capacity + std::max<size_t>(256, 3 * capacity / 8));
    }
    list.emplace_back(text);
}

}  // namespace

void QvoI::EnqueueMessage(const char* text) {
    if (!mainWindow && !messageCallback) return;
    const bool replaces = text[0] == '\r';
    bool refresh = false;
    {
        std::lock_guard<std::recursive_mutex> lock(messageLock);
        // The callback runs with the lock held, so calls from several threads never overlap. The
        // mutex is recursive, so a callback may itself enqueue a message.
        if (messageCallback) messageCallback(std::string(text));
        if (mainWindow) {
            if (replaces && !pendingMessages.empty()) {
                std::string& last = pendingMessages.back();
                // If the entry being replaced still carries its "\r", the new one keeps it too, so
                // the batch still says that it replaces a line that came before it. Otherwise the
                // mark is dropped.
                last = last.empty() || last[0] != '\r' ? text + 1 : text;
            } else {
                AppendLine(pendingMessages, text);
            }
            RString solverText;
            GetRS(solverText, 0, kSceneSolverText);
            std::string lines(solverText.Text(), solverText.Length());
            if (replaces && lines.size() > 2) {
                // The search starts before the final newline to find the one ending the previous
                // line: "a\nbc\n" is cut to "a\n", and a lone line is cut to nothing.
                const size_t cut = lines.rfind('\n', lines.size() - 2);
                lines.resize(cut == std::string::npos ? 0 : cut + 1);
                lines += text + 1;
            } else {
                lines += text;
            }
            lines += '\n';
            SetText(this, lines.c_str(), 0, kSceneSolverText, -1);
            // The clock is read and restarted under the lock; the refresh itself is sent after it.
            const int64_t now = SolverClock();
            refresh = (now - lastNotifyCount) * SolverRate() >= kRefreshSeconds;
            if (refresh) lastNotifyCount = now;
        }
    }
    // Sending can wait for the window's handler, which would deadlock if that thread were itself
    // waiting for messageLock.
    if (refresh) SendMessage(mainWindow, kRefreshSolverText, 0, 0);
}

void QvoI::FetchKeyed(double* out, const int* frames, int count, int flags, int root, int entity, int field) {
    if (count <= 0) return;
    KeyAccessor keys(1, this, root, entity, field);
    for (int j = 0; j < count; ++j) {
        const double b = keys.GetDbl(frames[j]);
        // A weight of 60 gives 1 and 40 gives 0.1. Zero is kept apart because the formula would
        // turn it into 0.001 instead of no weight.
        out[j] = (flags & 1) == 0 ? b : b != 0 ? std::exp((b - 60) * kDecibelToLn) : 0;
    }
}
