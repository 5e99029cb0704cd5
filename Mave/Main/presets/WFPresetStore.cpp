/*
 * Keeps the store's presets in one array sorted by uid, so lookups by uid are binary searches, and
 * turns accepted edits into notifications. A preset enters the array when it joins the store and
 * leaves it when it departs; its uid must stay fixed in between because the order depends on it.
 * Accept, undo and redo run the WFPUndoBase step first and then tell the listeners. The
 * find-or-create methods search a parent's children and add a missing one through AddChild.
 */
#include "Mave/Main/presets/WFPresetStore.h"

#include "Mave/Main/presets/WFListEdit.h"
#include "Mave/Main/scene/RUID.h"

WFPresetStore* wfpresets = nullptr;

WFPresetStore::WFPresetStore() : root(new WFPreset) {
    root->rootFlag = 1;
    root->SetStore(this);
}

WFPresetStore::~WFPresetStore() {
    // The preset's destructor requires that it has left the store, and the subtree needs index_ to
    // still exist while it leaves.
    root->SetStore(nullptr);
    delete root;
}

// Empty because its address serves as the key passed to Notify.
void WFPresetStore::Modified() {}

void WFPresetStore::Tell(const Modification& modification) {
    Modification sent = modification;
    sent.inDialog = dialogMark != -1;
    Notify(&WFPresetStore::Modified, sent);
}

void WFPresetStore::Accept(const char* name) {
    WFPUndoBase::Accept(name);
    Modification modification;
    modification.name = name;
    Tell(modification);
}

void WFPresetStore::Accept(const Modification& modification) {
    const char* name =
        modification.name.Length() > 0 ? modification.name.Text() : WFModificationText(modification.kind);
    WFPUndoBase::Accept(name);
    Tell(modification);
}

void WFPresetStore::DlgAcceptImpl(const char* name, void* caller) {
    WFPUndoBase::DlgAcceptImpl(name, caller);
    Modification modification;
    modification.name = name;
    Tell(modification);
}

void WFPresetStore::UndoScene(int flag) {
    WFPUndoBase::UndoScene(flag);
    Modification modification;
    modification.kind = kWFModUndo;
    Tell(modification);
}

void WFPresetStore::RedoScene() {
    WFPUndoBase::RedoScene();
    Modification modification;
    modification.kind = kWFModRedo;
    Tell(modification);
}

// Lower-bound search: with uids 10, 20, 30, looking for 20 gives 1 with found true, and 25 gives 2
// with found false, where an insertion keeps the order.
int WFPresetStore::Find(RUID uid, bool& found) const {
    int lo = 0;
    int hi = index_.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (index_[mid]->uid < uid)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < index_.count && index_[lo]->uid == uid;
    return lo;
}

void WFPresetStore::AddToPresetStore(WFPreset* preset) {
    bool found = false;
    int at = Find(preset->uid, found);
    if (found) {
        // The new uid sorts elsewhere, so the position is searched again.
        preset->uid = NewRUID();
        at = Find(preset->uid, found);
    }
    TabInsert(index_, at, preset);
}

void WFPresetStore::RemoveFromPresetStore(WFPreset* preset) {
    bool found = false;
    const int at = Find(preset->uid, found);
    // The pointer test keeps a different preset with the same uid in the index.
    if (found && index_[at] == preset) TabRemove(index_, at);
}

WFPreset* WFPresetStore::FindByUid(RUID uid) const {
    bool found = false;
    const int at = Find(uid, found);
    return found ? index_[at] : nullptr;
}

WFPreset* WFPresetStore::Source(int index) const {
    return index >= 0 && index < root->children.count ? root->children[index] : nullptr;
}

namespace {

// A match is replaced by its link's target when the link resolves.
WFPreset* Followed(WFPreset* match) {
    if (!match->linkID) return match;
    WFPreset* target = match->ResolveLink();
    return target ? target : match;
}

}  // namespace

WFPreset* WFPresetStore::FindNamedOrCreate(WFPreset* parent, const char* name, const char* type,
                                           int noCreate) {
    if (!parent) return nullptr;
    for (int i = 0; i < parent->children.count; ++i) {
        WFPreset* child = parent->children[i];
        if (child->name.Cmp(name) == 0 && child->type.Cmp(type) == 0) return Followed(child);
    }
    return CreateChild(parent, name, type, noCreate);
}

WFPreset* WFPresetStore::FindOrCreate(WFPreset* parent, const char* name, const char* type, int noCreate) {
    if (!parent) return nullptr;
    // Runs backwards so that the last child of the type wins; name matters just for a child that
    // has to be made.
    for (int i = parent->children.count - 1; i >= 0; --i) {
        WFPreset* child = parent->children[i];
        if (child->type.Cmp(type) == 0) return Followed(child);
    }
    return CreateChild(parent, name, type, noCreate);
}

WFPreset* WFPresetStore::CreateChild(WFPreset* parent, const char* name, const char* type, int noCreate) {
    if (noCreate || (!editing && !suspension)) return nullptr;
    WFPreset* made = new WFPreset;
    // Set while the node is detached, so only the AddChild below is recorded.
    made->name = name;
    made->type = type;
    parent->AddChild(made);
    return made;
}
