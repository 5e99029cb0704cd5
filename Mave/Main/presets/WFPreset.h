#pragma once
// A node of the workflow-preset tree: identity, name, type, description, an ordered list of values,
// an ordered list of child presets and an optional link to another preset. A node is detached
// (no store) or belongs to a store together with its whole subtree. Every edit of a node in a
// store first hands an undo record to the store's pending list (dropped at once while the
// store's recording is suspended); a detached node records nothing. A node owns its values, its
// children and its link copy. Edits happen inside an open edit of the store (its lock held);
// reads take no lock.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/presets/WFPresetVal.h"
#include "Mave/Main/scene/RUID.h"

class IUndo;
class WFPresetStore;

class WFPreset {
  public:
    // A detached node with a new RUID.
    WFPreset();
    // A node with uid (0: a new RUID) that joins store (when not null).
    WFPreset(WFPresetStore* presetStore, RUID presetUid);
    WFPreset(const WFPreset&) = delete;
    WFPreset& operator=(const WFPreset&) = delete;
    // The node must have left its store. Frees values (last first), children and the link copy.
    ~WFPreset();

    // Joins (a store) or leaves (null) a store with the whole subtree; a node already in a store
    // stays where it is. The link copy never joins.
    void SetStore(WFPresetStore* newStore);

    void SetName(const char* text);
    void SetPresetType(const char* text);
    void SetDescription(const char* text);
    void SetLink(RUID id, const char* pathName, const char* presetType);
    void SetLocked(int flag);

    // Inserts child at index (negative: at the end; 0 <= index <= count), sets its parent and
    // joins it to this node's store. The node takes the child.
    void AddChild(WFPreset* child, int index = -1);
    // Puts child in slot index (0 <= index < count). The old child leaves the store and lives on in
    // the undo record, or is destroyed when nothing is recorded.
    void ReplaceChild(int index, WFPreset* child);
    // Moves the child at from before the child that stood at to (to == count: to the end).
    void MoveChild(int from, int to);
    // Removes and destroys (or hands to the undo record) the child at index; nothing outside
    // 0..count-1.
    void RemoveChild(int index);

    // Value edits; the node takes the values. Indexes must be valid (0..count, or 0..count-1 to
    // delete or replace).
    void AppendValue(WFPresetVal* value);
    void InsertValue(int index, WFPresetVal* value);
    void DeleteValue(int index);
    void ReplaceValue(int index, WFPresetVal* value);
    // Replaces the first value of the same name in its place, or appends.
    void SetValue(WFPresetVal* value);

    // The first value of that name, or null; its index through FindValueIndex (-1 when none).
    WFPresetVal* FindValue(const char* valueName) const;
    int FindValueIndex(const char* valueName) const;
    // 1 with the number of the first value of that name rounded (ties to even); 0 when none.
    int GetI(const char* valueName, int& out) const;
    // 1 with the payload text of the first value of that name (empty when null); 0 when none.
    int GetS(const char* valueName, RString& out) const;

    // "/" and the encoded names from below the store's root (or the top of a detached tree) down
    // to this node, joined by "/"; the root itself gives "/".
    void FullPathName(RString& out) const;
    // 0 no match, 1 same type and name, 2 same uid, or same type and path name.
    int MatchesLink(const WFPreset* candidate) const;
    // The preset this node's link names in its store, or null (no link, no store, no match).
    WFPreset* ResolveLink() const;
    // A detached copy with a new uid: type 0 without children, 1 with cloned children, 2 like 1
    // after following the link chain (stopping at a preset already visited).
    WFPreset* Clone(int cloneType) const;

    // Position of child among the children, or -1.
    int ChildIndex(const WFPreset* child) const;

    // Unrecorded list primitives for the undo records. Put* inserts at index and sets the parent
    // and store of a child; Take* removes and returns the item at index, a child leaving the store.
    void PutChild(int index, WFPreset* child);
    WFPreset* TakeChild(int index);
    void PutValue(int index, WFPresetVal* value);
    WFPresetVal* TakeValue(int index);
    // Moves the child at from so that it ends at index final.
    void PlaceChild(int from, int final);

    WFPresetStore* store = nullptr;
    WFPreset* parent = nullptr;
    RUID uid = 0;
    RString name;
    RString type;
    RString description;
    Tab<WFPresetVal*> values;
    Tab<WFPreset*> children;
    int32_t rootFlag = 0;
    int32_t locked = 0;
    RUID linkID = 0;
    RString linkPathName;
    RString linkPresetType;
    WFPreset* linkCopy = nullptr;

  private:
    // Hands record to the store (which drops it while suspended); the node has a store.
    void Record(IUndo* record);
};
