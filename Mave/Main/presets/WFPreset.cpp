/*
 * Implements the preset tree: each preset owns its children and values, and may belong to a store
 * that indexes it and collects undo records. Public edits check the index, hand a record to the
 * store if there is one, and change the lists through the Put, Take and Place helpers, which
 * record nothing. Without a store, edits take effect directly and removed items are deleted at
 * once. Links to other presets are resolved through the store's index.
 */
#include "Mave/Main/presets/WFPreset.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Mave/Main/presets/WFListEdit.h"
#include "Mave/Main/presets/WFPathMaker.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/presets/WFPresetUndo.h"
#include "Mave/Main/scene/RUID.h"

namespace {

// Clamps before the cast, because converting a double outside the int range is undefined. Halves
// go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives 4.
int RoundToInt(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::nearbyint(value);
    if (rounded <= INT_MIN) return INT_MIN;
    if (rounded >= INT_MAX) return INT_MAX;
    return static_cast<int>(rounded);
}

}  // namespace

WFPreset::WFPreset() : uid(NewRUID()) {}

WFPreset::WFPreset(WFPresetStore* presetStore, RUID presetUid) : uid(presetUid ? presetUid : NewRUID()) {
    SetStore(presetStore);
}

WFPreset::~WFPreset() {
    // Never leave a dangling entry in the index.
    if (store) SetStore(nullptr);
    for (int i = values.count - 1; i >= 0; --i) delete values[i];
    for (int i = 0; i < children.count; ++i) {
        children[i]->parent = nullptr;
        delete children[i];
    }
    delete linkCopy;
}

// Acts only on a change between no store and a store, so moving a preset to another store takes a
// call with null first. The whole subtree follows, which keeps every descendant in the same index
// as its parent.
void WFPreset::SetStore(WFPresetStore* newStore) {
    if (!newStore && store) {
        store->RemoveFromPresetStore(this);
        store = nullptr;
    } else if (newStore && !store) {
        store = newStore;
        newStore->AddToPresetStore(this);
    }
    for (int i = 0; i < children.count; ++i) children[i]->SetStore(newStore);
}

// Needs a store; callers test for one before they even build the record.
void WFPreset::Record(IUndo* record) { store->AddUndo(record); }

void WFPreset::SetName(const char* text) {
    // The record is built before the assignment, while the preset still holds the old name. The
    // setters below keep the same order.
    if (store) Record(new WFPUndoName(this));
    name = text;
}

void WFPreset::SetPresetType(const char* text) {
    if (store) Record(new WFPUndoType(this));
    type = text;
}

void WFPreset::SetDescription(const char* text) {
    if (store) Record(new WFPUndoDescription(this));
    description = text;
}

void WFPreset::SetLink(RUID id, const char* pathName, const char* presetType) {
    if (store) Record(new WFPUndoLink(this));
    linkID = id;
    linkPathName = pathName;
    linkPresetType = presetType;
}

void WFPreset::SetLocked(int flag) {
    if (store) Record(new WFPUndoLocked(this));
    locked = flag;
}

void WFPreset::PutChild(int index, WFPreset* child) {
    TabInsert(children, index, child);
    child->parent = this;
    child->SetStore(store);
}

WFPreset* WFPreset::TakeChild(int index) {
    WFPreset* child = TabRemove(children, index);
    child->parent = nullptr;
    child->SetStore(nullptr);
    return child;
}

// The index final counts positions after the removal, not before it.
void WFPreset::PlaceChild(int from, int final) { TabInsert(children, final, TabRemove(children, from)); }

void WFPreset::PutValue(int index, WFPresetVal* value) { TabInsert(values, index, value); }

WFPresetVal* WFPreset::TakeValue(int index) { return TabRemove(values, index); }

void WFPreset::AddChild(WFPreset* child, int index) {
    // Settled before the record is made, so that the record holds the position really used.
    if (index < 0 || index > children.count) index = children.count;
    if (store) Record(new WFPUndoAddChild(this, index));
    PutChild(index, child);
}

void WFPreset::ReplaceChild(int index, WFPreset* child) {
    if (index < 0 || index >= children.count) {
        AddChild(child);
        return;
    }
    // The old child leaves the tree and the index first. From then on it belongs to the undo
    // record, or is deleted when there is no store to record it.
    WFPreset* older = TakeChild(index);
    if (store)
        Record(new WFPUndoReplaceChild(this, index, older));
    else
        delete older;
    PutChild(index, child);
}

void WFPreset::MoveChild(int from, int to) {
    if (from == to || from < 0 || from >= children.count || to < 0 || to > children.count) return;
    if (store) Record(new WFPUndoMoveChild(this, from, to));
    // The target counts positions before the removal. Moving B from 1 to 3 in A B C D removes it,
    // which shifts D down to 2, and inserts at 2: A C B D.
    PlaceChild(from, from < to ? to - 1 : to);
}

void WFPreset::RemoveChild(int index) {
    if (index < 0 || index >= children.count) return;
    WFPreset* child = TakeChild(index);
    if (store)
        Record(new WFPUndoRemoveChild(this, index, child));
    else
        delete child;
}

void WFPreset::AppendValue(WFPresetVal* value) { InsertValue(values.count, value); }

void WFPreset::InsertValue(int index, WFPresetVal* value) {
    if (index < 0 || index > values.count) index = values.count;
    if (store) Record(new WFPUndoAddValue(this, index));
    PutValue(index, value);
}

void WFPreset::DeleteValue(int index) {
    if (index < 0 || index >= values.count) return;
    WFPresetVal* value = TakeValue(index);
    if (store)
        Record(new WFPUndoDeleteValue(this, index, value));
    else
        delete value;
}

// Makes two records inside a store, a deletion and an insertion. With an index out of range
// nothing is deleted and the value is appended.
void WFPreset::ReplaceValue(int index, WFPresetVal* value) {
    DeleteValue(index);
    InsertValue(index, value);
}

void WFPreset::SetValue(WFPresetVal* value) {
    // Matches on the name the value carries, so the first value of that name is replaced in place
    // and keeps its position.
    const int index = FindValueIndex(value->name);
    if (index >= 0)
        ReplaceValue(index, value);
    else
        AppendValue(value);
}

int WFPreset::FindValueIndex(const char* valueName) const {
    for (int i = 0; i < values.count; ++i)
        if (strcmp(values[i]->name, valueName) == 0) return i;
    return -1;
}

WFPresetVal* WFPreset::FindValue(const char* valueName) const {
    const int index = FindValueIndex(valueName);
    return index >= 0 ? values[index] : nullptr;
}

int WFPreset::GetI(const char* valueName, int& out) const {
    const WFPresetVal* value = FindValue(valueName);
    // The output is left untouched when the value is missing, so a caller can preset a default.
    if (!value) return 0;
    out = RoundToInt(value->number.d);
    return 1;
}

int WFPreset::GetS(const char* valueName, RString& out) const {
    const WFPresetVal* value = FindValue(valueName);
    if (!value) return 0;
    out = value->Str();
    return 1;
}

int WFPreset::ChildIndex(const WFPreset* child) const {
    for (int i = 0; i < children.count; ++i)
        if (children[i] == child) return i;
    return -1;
}

void WFPreset::FullPathName(RString& out) const {
    std::vector<const WFPreset*> chain;
    // Climbs to the root and leaves it out, then the names are written from the top down. A child
    // C of a preset named A/B under the root gives /A\/B/C, and the root itself gives "/".
    for (const WFPreset* p = this; p && !p->rootFlag; p = p->parent) chain.push_back(p);
    out = chain.empty() ? "/" : "";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out.AddChar('/');
        WFPathMaker::Encode((*it)->name.Text(), out);
    }
}

// Grades a candidate: 2 for the same uid, or the same type and full path; 1 when only the type and
// the last name of the path agree; 0 otherwise.
int WFPreset::MatchesLink(const WFPreset* candidate) const {
    if (!candidate) return 0;
    if (candidate->uid == linkID) return 2;
    if (linkPresetType.Cmp(candidate->type) != 0) return 0;
    RString path;
    candidate->FullPathName(path);
    if (linkPathName.Cmp(path) == 0) return 2;
    WFPathMaker link;
    const char* last = link.Unpack(linkPathName.Text()) > 0 ? link.components.back().Text() : "";
    return candidate->name.Cmp(last) == 0 ? 1 : 0;
}

WFPreset* WFPreset::ResolveLink() const {
    if (!linkID || !store) return nullptr;
    // The uid lookup comes first as the exact answer; the scan below serves links whose uid is not
    // in the store.
    if (WFPreset* byUid = store->FindByUid(linkID)) return byUid;
    WFPreset* single = nullptr;
    int singles = 0;
    const Tab<WFPreset*>& index = store->Index();
    for (int i = 0; i < index.count; ++i) {
        const int match = MatchesLink(index[i]);
        if (match == 2) return index[i];
        // Keeps the first weak match and counts the rest. Two presets with the right type and name
        // are ambiguous, and the link then resolves to null, but a full path match further on
        // still wins.
        if (match == 1 && singles++ == 0) single = index[i];
    }
    return singles == 1 ? single : nullptr;
}

// Type 0 copies the preset alone, type 1 adds its subtree, and type 2 first follows links and
// copies the preset they lead to.
WFPreset* WFPreset::Clone(int cloneType) const {
    const WFPreset* source = this;
    if (cloneType == 2) {
        // Follow the link chain, stopping where it comes back to a preset already visited.
        std::vector<const WFPreset*> visited{source};
        while (source->linkID && source->store) {
            const WFPreset* target = source->ResolveLink();
            // A link that does not resolve ends the walk, and the last preset reached is copied
            // with its link fields.
            if (!target) break;
            bool seen = false;
            for (const WFPreset* v : visited) seen = seen || v == target;
            if (seen) break;
            visited.push_back(target);
            source = target;
        }
    }
    // The copy starts with a uid of its own and no store, so filling it records nothing.
    WFPreset* copy = new WFPreset;
    copy->name = source->name;
    copy->type = source->type;
    copy->description = source->description;
    copy->linkID = source->linkID;
    copy->linkPathName = source->linkPathName;
    copy->linkPresetType = source->linkPresetType;
    for (int i = 0; i < source->values.count; ++i) copy->values.Append(new WFPresetVal(*source->values[i]));
    // Children are cloned with type 1, so links inside the subtree are copied as links and not
    // followed.
    if (cloneType != 0)
        for (int i = 0; i < source->children.count; ++i) copy->PutChild(i, source->children[i]->Clone(1));
    return copy;
}
