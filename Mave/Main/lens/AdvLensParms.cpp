/*
 * Brings an entity's block of 128 coefficient channels in line with a lens type: the leading
 * channels get neutral constants and the rest are emptied. CheckAdvLensParms picks, channel by
 * channel, between an unconditional reset, the conditional localInitParam and a clear, and adds up
 * what changed. Both reset paths end in ResetChannel, so a reset channel has one form.
 */
#include "Mave/Main/lens/AdvLensParms.h"

#include <cstring>

#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kAdvChannels = 128;
constexpr int kSolveSettingsColumn = 139;

// Gives the channel an empty keyed list reading as the constant v.
void ResetChannel(Scene* q, int table, int entity, int column, double v) {
    const GenKey prototype = {{v, 0, 0}, -1, 1};
    q->SetTree(nullptr, table, entity, column);
    q->SetList(DT_GENKEY, &prototype, kGenKeyBytes, table, entity, column);
}

const ListHdr* ListAt(const Scene* q, int table, int entity, int column) {
    const NodeHdr* node = q->GetNode(table, entity, column);
    return node && node->Type() == 2 ? static_cast<const ListHdr*>(node) : nullptr;
}

// Element i of the object's list of solve settings; 0 when there is none.
int SolveSetting(const Scene* q, int entity, int i) {
    const ListHdr* list = ListAt(q, 3, entity, kSolveSettingsColumn);
    if (!list || list->size < 1) return 0;
    // An index past the stored records falls back to the prototype, so a list without records
    // gives its default for each i.
    const unsigned char* record = i < list->count ? list->Record(i) : list->prototype;
    return record ? record[0] : 0;
}

}  // namespace

int localInitParam(int force, int table, int entity, int column, Scene* q, double v) {
    if (force == 0 && q->GetSafeType(table, entity, column) == 2) {
        const ListHdr* list = ListAt(q, table, entity, column);
        double current;
        if (list && list->prototype && list->size >= static_cast<int>(sizeof current)) {
            memcpy(&current, list->prototype, sizeof current);
            // The comparison is exact and looks at the prototype only: an animated channel whose
            // prototype equals v keeps its keys.
            if (current == v) return 0;
        }
    }
    ResetChannel(q, table, entity, column, v);
    return 1;
}

int CheckAdvLensParms(Scene* q, int type, int table, int entity, int firstColumn, int mode) {
    // On tables other than 3, mode 2 acts as a forced reset; on table 3 the solve setting decides
    // for each coefficient instead.
    const int force = mode == 2 ? 1 : mode;
    const int n = type >= 2 && type <= kLensTypeCount ? AdvLensCoefficientCount(type) : 0;
    int changed = 0;
    for (int i = 0; i < n; ++i) {
        const double neutral = AdvLensNeutralValue(type, i);
        if (table == 3 && mode == 2) {
            const int setting = SolveSetting(q, entity, i);
            if (setting < 1 || setting > 3) continue;
            ResetChannel(q, table, entity, firstColumn + i, neutral);
            ++changed;
        } else {
            changed += localInitParam(force, table, entity, firstColumn + i, q, neutral);
        }
    }
    for (int k = n; k < kAdvChannels; ++k) {
        const int column = firstColumn + k;
        // Read before SetTree, because clearing the channel changes the very state tested here.
        const bool counts = q->GetSafeType(table, entity, column) != 0 ||
                            column >= q->GetCount(table, entity) || q->GetSafeType(table, entity) == 0;
        q->SetTree(nullptr, table, entity, column);
        if (counts) ++changed;
    }
    return changed;
}
