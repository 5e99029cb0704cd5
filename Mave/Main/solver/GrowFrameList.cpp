// The "Adding %d frames" text: per object its name and the runs of new frame numbers.

#include <algorithm>
#include <cstdio>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/HardwiredSort.h"
#include "Mave/Main/solver/Phase.h"

namespace {

// The limit leaves out the "..." added after cutting, so the text can reach 259 characters.
constexpr size_t kMaxFrameListText = 256;

void AppendRun(std::string& text, bool first, int from, int to) {
    char run[64];
    if (from == to)
        std::snprintf(run, sizeof run, "%s%d", first ? " " : ", ", from);
    else
        std::snprintf(run, sizeof run, "%s%d-%d", first ? " " : ", ", from, to);
    text += run;
}

}  // namespace

std::string Crank::FrameListText() {
    std::string text;
    for (auto& object : objects) {
        ObjTrace& o = *object;
        if (o.isPassive || o.newFrames.empty()) continue;
        if (!text.empty()) text += ",";
        text += " ";
        text += o.name.Text();
        // Run detection compares neighbours, and backward growth appends frames in falling order,
        // so the list is sorted first, in place.
        qsort(o.newFrames.data(), o.newFrames.size(), sizeof(int), IntgrCompare);
        const int bias = o.lens ? phase->owner->GetShotEffBiasFrame(o.lens->shot) : 0;
        const int step = o.lens ? o.lens->frameStep : 1;
        size_t begin = 0;
        // Going one past the last element closes the final run. With step 1 and no bias, 3, 4, 5,
        // 9 gives " 3-5, 9"; with step 2, 10, 12, 14 is a single run, 10-14.
        for (size_t k = 1; k <= o.newFrames.size(); ++k) {
            if (k < o.newFrames.size() && o.newFrames[k] == o.newFrames[k - 1] + step) continue;
            AppendRun(text, begin == 0, o.newFrames[begin] + bias, o.newFrames[k - 1] + bias);
            begin = k;
        }
    }
    if (text.size() > kMaxFrameListText) {
        text.resize(kMaxFrameListText);
        text += "...";
    }
    return text;
}
