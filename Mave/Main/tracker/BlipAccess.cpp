#include "Mave/Main/tracker/BlipAccess.h"

#include "Mave/Main/scene/Scene.h"

namespace {

// One setting: its slot in shot field 11, its group bit and its value as an int or a double.
struct BlipDefault {
    int slot;
    int group;
    bool isInt;
    double value;
};

const BlipDefault kBlipDefaults[] = {
    {0, 1, true, 7},
    {1, 1, true, 7},
    {4, 1, false, 0.027777777777777776},
    {5, 1, false, 0.027777777777777776},
    {6, 1, false, 0.002777777777777778},
    {7, 1, false, 0.002777777777777778},
    {8, 1, false, 0.001},
    {9, 1, false, 0.002},
    {10, 2, true, 7},
    {11, 2, false, 0.024414807580797754},
    {12, 2, false, 0.2},
    {13, 2, true, 12},
    {14, 2, true, 18},
    {15, 2, true, 4},
    {16, 2, true, 3},
    {17, 2, true, 10},
    {18, 2, false, 33.75},
    {19, 2, false, 45.0},
    {20, 2, false, 0.24414807580797754},
};

constexpr int kShotBlipTable = 11;

}  // namespace

void BlipAccess::ResetBlipSettings(ShInt shot, int flags) {
    // Through index -1 the path would end at the shots table and replace it.
    if (shot < 0) return;
    for (const BlipDefault& d : kBlipDefaults) {
        if (!(flags & d.group)) continue;
        if (d.isInt) {
            const int32_t value = static_cast<int32_t>(d.value);
            scene->Set(DT_INT, &value, 4, kTrkShotRoot, shot, kShotBlipTable, d.slot);
        } else {
            scene->Set(DT_DBL, &d.value, 8, kTrkShotRoot, shot, kShotBlipTable, d.slot);
        }
    }
}
