// The stereo rig description of a shot: its reset and the trimming of its axis locks.

#include <cstdint>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kRigValues = 6;
constexpr int kRigValue = 90;   // 90 + k: rig value k
constexpr int kRigWeight = 96;  // 96 + k: weight of rig value k
constexpr int kRigMode = 84;    // 84 + k: mode of rig value k

}  // namespace

void ShotAccess::ResetStereoGeometry(ShInt shot, int newShot) {
    Scene* scene = GetScene();
    if (newShot) {
        for (int k = 0; k < kRigValues; ++k) {
            MakeChannel(scene, 1, shot, kRigValue + k, {{k == 0 ? 0.065 : 0.0, 0, 0}, -1, 1});
            MakeChannel(scene, 1, shot, kRigWeight + k, {{60, 0, 0}, -1, 1});
        }
        const int zero = 0;
        MakeList(scene, DT_INT, &zero, sizeof zero, 1, shot, shotf::kStereoLocks);
    }
    SetInt(scene, 1, 1, shot, shotf::kDominance);
    for (int k = 0; k < kRigValues; ++k) {
        SetInt(scene, 0, 1, shot, kRigMode + k);
        DeleteChannelKeys(shot, kRigValue + k, 0, 8);
        DeleteChannelKeys(shot, kRigWeight + k, 0, 8);
    }
    TruncateStereoAxisLock(shot, 0, 255);
}

void ShotAccess::TruncateStereoAxisLock(ShInt shot, int firstFrame, int mask) {
    Scene* scene = GetScene();
    if (firstFrame < 0) firstFrame = 0;  // a negative element index would name the list itself
    const int frames = FrameCount(shot);
    const int listed = scene->GetCount(1, shot, shotf::kStereoLocks);
    const int limit = frames > listed ? frames : listed;
    const uint32_t bits = static_cast<uint32_t>(mask);
    const uint32_t carry =
        firstFrame > 0
            ? static_cast<uint32_t>(scene->GetI(1, shot, shotf::kStereoLocks, firstFrame - 1)) & bits
            : 0;
    const uint32_t keep = ~(bits | bits << 16);
    for (int j = firstFrame; j < limit; ++j) {
        const uint32_t word = static_cast<uint32_t>(scene->GetI(1, shot, shotf::kStereoLocks, j));
        const uint32_t trimmed = (word & keep) | carry;
        // Past the list every word is the prototype: when it stays, so do all the rest.
        if (trimmed == word && j >= listed) break;
        if (trimmed != word) SetInt(scene, static_cast<int>(trimmed), 1, shot, shotf::kStereoLocks, j);
    }
}
