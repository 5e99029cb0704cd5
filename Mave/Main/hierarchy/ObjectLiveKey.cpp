// Live hierarchy solves: an object whose hierarchy is solved live takes its solved path key from an
// evaluate-mode solve of the hierarchy at the frame, and each hierarchy keeps its last solved tree.

#include <deque>

#include "Mave/Base/Hasher64.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/UIFixer.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kLiveSolve = 272;
constexpr int kEvaluateDirection = -99;

// Set on the thread that runs a live solve. A path read the solve makes (of a hierarchy member that is
// not solved in mode 10, or of a camera flagged live) takes the stored key: asking for a live key again
// would wait on the lock this thread holds.
thread_local bool in_live_solve = false;

struct LiveSolveMark {
    LiveSolveMark() { in_live_solve = true; }
    ~LiveSolveMark() { in_live_solve = false; }
    LiveSolveMark(const LiveSolveMark&) = delete;
    LiveSolveMark& operator=(const LiveSolveMark&) = delete;
};

}  // namespace

ObjectAccess::CacheEntry::CacheEntry(std::unique_ptr<JeoElement> solved, uint64_t fingerprint)
    : tree(std::move(solved)), hash(fingerprint) {}
ObjectAccess::CacheEntry::CacheEntry(CacheEntry&&) noexcept = default;
ObjectAccess::CacheEntry& ObjectAccess::CacheEntry::operator=(CacheEntry&&) noexcept = default;
ObjectAccess::CacheEntry::~CacheEntry() = default;

ObjectAccess::~ObjectAccess() = default;

uint64_t ObjectAccess::HashJeoTree(const JeoElement* root, int frame, JeoHashType kind) {
    Util::Hasher64 hasher(0);
    std::deque<const JeoElement*> queue = {root};
    while (!queue.empty()) {
        const JeoElement* e = queue.front();
        queue.pop_front();
        e->Hash(hasher, kind);
        for (const auto& child : e->children) queue.push_back(child.get());
    }
    const unsigned char bytes[4] = {static_cast<unsigned char>(frame), static_cast<unsigned char>(frame >> 8),
                                    static_cast<unsigned char>(frame >> 16),
                                    static_cast<unsigned char>(static_cast<unsigned>(frame) >> 24)};
    hasher.add(bytes, sizeof bytes);
    return hasher.digest();
}

void ObjectAccess::ClearLiveSolves() {
    std::lock_guard<std::mutex> hold(liveLock);
    liveTrees.clear();
}

const JeoElement* ObjectAccess::KeptLiveTree(uint64_t rootIdentity) const {
    std::lock_guard<std::mutex> hold(liveLock);
    const auto found = liveTrees.find(rootIdentity);
    return found == liveTrees.end() ? nullptr : found->second.tree.get();
}

bool ObjectAccess::IsLiveSolved(Pint p) const {
    if (in_live_solve) return false;
    const Scene* scene = GetScene();
    const int objects = scene->GetCount(3);
    // A cycle of parent links (a damaged scene) ends the walk after every object was passed once.
    for (int steps = 0; p >= 0 && steps <= objects; ++steps, p = GetObjJeoParent(p))
        if (scene->GetI(3, p, kLiveSolve) != 0) return true;
    return false;
}

int ObjectAccess::LiveHex(Pint p, int frame, HexKey& out) const {
    std::lock_guard<std::mutex> hold(liveLock);
    const LiveSolveMark mark;
    auto* self = const_cast<ObjectAccess*>(this);
    JeoElement* built = nullptr;
    self->JeoBuild(p, &built);
    std::unique_ptr<JeoElement> fresh(built);
    out = {0, 0, 0, 0, 0, 0, 0, 0};
    if (!fresh) return 0;  // parent links that form a cycle
    fresh->GetLocks(frame, true);
    const uint64_t setup = HashJeoTree(fresh.get(), frame, kJeoHashSetup);
    const uint64_t key = GetScene()->GetRUID(3, fresh->object, objf::kIdentity);

    JeoElement* result = nullptr;
    auto found = liveTrees.find(key);
    if (found != liveTrees.end() && found->second.hash == setup) {
        fresh->SetCamToFrame(frame, true);
        if (HashJeoTree(fresh.get(), frame, kJeoHashCamera) ==
            HashJeoTree(found->second.tree.get(), frame, kJeoHashCamera))
            result = found->second.tree.get();
    }
    if (!result) {
        {
            JeoSolver solver(fresh.get(), frame, kEvaluateDirection, 0);
            solver.Solve(true, -1);
        }
        const uint64_t solved = HashJeoTree(fresh.get(), frame, kJeoHashSetup);
        result = fresh.get();
        if (found != liveTrees.end())
            found->second = CacheEntry(std::move(fresh), solved);
        else
            liveTrees.emplace(key, CacheEntry(std::move(fresh), solved));
    }

    const JeoElement* e = result->FindObj(p);
    if (!e) return 0;
    Vector position, angles;
    UIFixer(GetScene()->GetI(3, p, objf::kCamera) == p).ToUIForm(e->net, &position, &angles);
    out = {position.x, position.y, position.z, angles.x, angles.y, angles.z, 2, 63};
    return 2;
}
