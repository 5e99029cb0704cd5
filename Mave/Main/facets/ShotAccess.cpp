// Stereo pairing of shots and the frame count of a shot.

#include "Mave/Main/facets/ShotAccess.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kLeftEye = 1;
constexpr int kRightEye = 2;

int Eye(const Scene* scene, int shot) { return scene->GetI(1, shot, shotf::kStereoEye); }

}  // namespace

// The doubling is done in 64 bits: 1,500,000,000 images give 3,000,000,000, which is clamped to
// INT_MAX instead of overflowing.
int ShotFrameCount(const Scene* scene, ShInt shot) {
    const int images = scene->GetI(1, shot, shotf::kImageCount);
    const int interlace = scene->GetI(1, shot, shotf::kInterlace);
    if (interlace != 1 && interlace != 2) return images;
    return static_cast<int>(std::clamp<int64_t>(int64_t{2} * images, INT_MIN, INT_MAX));
}

// An eye setting alone makes no pair; the neighbour must carry the opposite one. With shot 3 left
// and shot 4 right, both give 3; if shot 3 is also a right eye, shot 4 gives -1. The index tests
// come first so that no neighbour outside the table is read.
int ShotAccess::StereoLeftShot(ShInt shot) const {
    const Scene* scene = GetScene();
    const int eye = Eye(scene, shot);
    if (eye == kRightEye && shot > 0 && Eye(scene, shot - 1) == kLeftEye) return shot - 1;
    if (eye == kLeftEye && shot + 1 < scene->GetCount(1) && Eye(scene, shot + 1) == kRightEye) return shot;
    return -1;
}

int ShotAccess::StereoRightShot(ShInt shot) const {
    const Scene* scene = GetScene();
    const int eye = Eye(scene, shot);
    if (eye == kRightEye && shot > 0 && Eye(scene, shot - 1) == kLeftEye) return shot;
    if (eye == kLeftEye && shot + 1 < scene->GetCount(1) && Eye(scene, shot + 1) == kRightEye)
        return shot + 1;
    return -1;
}

int ShotAccess::InStereoShot(ShInt shot) const {
    const Scene* scene = GetScene();
    const int left = StereoLeftShot(shot);
    if (left < 0) return 0;
    // A left shot is only returned when the shot after it is its right eye, so left + 1 is a valid
    // index here.
    const int right = left + 1;
    return scene->GetI(1, left, shotf::kFirstFrame) == scene->GetI(1, right, shotf::kFirstFrame) &&
           scene->GetI(1, left, shotf::kLastFrame) == scene->GetI(1, right, shotf::kLastFrame);
}
