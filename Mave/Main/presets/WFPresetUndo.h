#pragma once
// Undo records of preset edits. Each is made before its edit and holds the old state; a record
// that takes over a value or a detached subtree owns it and destroys it with itself. Size() is
// the record's own footprint in bytes, not what it holds. Records never record themselves.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Main/presets/WFPreset.h"
#include "Mave/Main/scene/IUndo.h"

// Name, type or description of a node.
class WFPUndoTextField : public IUndo {
  public:
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override { out = label_; }
    int64_t Size() override { return sizeof(*this); }

  protected:
    WFPUndoTextField(WFPreset* node, RString WFPreset::*field, const char* label);

  private:
    WFPreset* node_;
    RString WFPreset::*field_;
    const char* label_;
    RString old_;
    RString redo_;
};

class WFPUndoName : public WFPUndoTextField {
  public:
    explicit WFPUndoName(WFPreset* node) : WFPUndoTextField(node, &WFPreset::name, "PresetName") {}
};

class WFPUndoType : public WFPUndoTextField {
  public:
    explicit WFPUndoType(WFPreset* node) : WFPUndoTextField(node, &WFPreset::type, "PresetType") {}
};

class WFPUndoDescription : public WFPUndoTextField {
  public:
    explicit WFPUndoDescription(WFPreset* node)
        : WFPUndoTextField(node, &WFPreset::description, "PresetDescription") {}
};

class WFPUndoLocked : public IUndo {
  public:
    explicit WFPUndoLocked(WFPreset* node) : node_(node), old_(node->locked) {}
    void Undo() override;
    void Redo() override { node_->locked = redo_; }
    void Name(RString& out) override { out = "PresetLocked"; }
    int64_t Size() override { return sizeof(*this); }

  private:
    WFPreset* node_;
    int32_t old_;
    int32_t redo_ = 0;
};

class WFPUndoLink : public IUndo {
  public:
    explicit WFPUndoLink(WFPreset* node);
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override { out = "PresetLink"; }
    int64_t Size() override { return sizeof(*this); }

  private:
    struct Link {
        RUID id;
        RString pathName;
        RString presetType;
    };
    static Link Read(const WFPreset* node);
    static void Write(WFPreset* node, const Link& link);

    WFPreset* node_;
    Link old_;
    Link redo_;
};

// An item of a node's children or values that the record takes out of its list at index and puts
// back there; the record holds the item while it is out.
template <class Item, Item* (WFPreset::*TakeItem)(int), void (WFPreset::*PutItem)(int, Item*)>
class WFPUndoListItem : public IUndo {
  public:
    ~WFPUndoListItem() override { delete held_; }
    int64_t Size() override { return sizeof(*this); }

  protected:
    WFPUndoListItem(WFPreset* node, int index, Item* held) : node_(node), index_(index), held_(held) {}
    void TakeOut() { held_ = (node_->*TakeItem)(index_); }
    void PutBack() {
        (node_->*PutItem)(index_, held_);
        held_ = nullptr;
    }

  private:
    WFPreset* node_;
    int index_;
    Item* held_;
};

using WFPUndoChildItem = WFPUndoListItem<WFPreset, &WFPreset::TakeChild, &WFPreset::PutChild>;
using WFPUndoValueItem = WFPUndoListItem<WFPresetVal, &WFPreset::TakeValue, &WFPreset::PutValue>;

class WFPUndoAddChild : public WFPUndoChildItem {
  public:
    WFPUndoAddChild(WFPreset* parent, int index) : WFPUndoChildItem(parent, index, nullptr) {}
    void Undo() override { TakeOut(); }
    void Redo() override { PutBack(); }
    void Name(RString& out) override { out = "PresetAddChild"; }
};

class WFPUndoRemoveChild : public WFPUndoChildItem {
  public:
    // Takes child, which has left the tree.
    WFPUndoRemoveChild(WFPreset* parent, int index, WFPreset* child)
        : WFPUndoChildItem(parent, index, child) {}
    void Undo() override { PutBack(); }
    void Redo() override { TakeOut(); }
    void Name(RString& out) override { out = "PresetRemoveChild"; }
};

class WFPUndoReplaceChild : public IUndo {
  public:
    // Takes older, the child that has left the slot.
    WFPUndoReplaceChild(WFPreset* parent, int index, WFPreset* older)
        : parent_(parent), index_(index), older_(older) {}
    ~WFPUndoReplaceChild() override;
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override { out = "PresetReplaceChild"; }
    int64_t Size() override { return sizeof(*this); }

  private:
    WFPreset* parent_;
    int index_;
    WFPreset* newer_ = nullptr;  // held while undone
    WFPreset* older_;            // held while done
};

class WFPUndoMoveChild : public IUndo {
  public:
    WFPUndoMoveChild(WFPreset* parent, int from, int to) : parent_(parent), from_(from), to_(to) {}
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override { out = "PresetMoveChild"; }
    int64_t Size() override { return sizeof(*this); }

  private:
    WFPreset* parent_;
    int from_;
    int to_;
};

class WFPUndoAddValue : public WFPUndoValueItem {
  public:
    WFPUndoAddValue(WFPreset* node, int index) : WFPUndoValueItem(node, index, nullptr) {}
    void Undo() override { TakeOut(); }
    void Redo() override { PutBack(); }
    void Name(RString& out) override { out = "PresetAddValue"; }
};

class WFPUndoDeleteValue : public WFPUndoValueItem {
  public:
    // Takes value, which has left the list.
    WFPUndoDeleteValue(WFPreset* node, int index, WFPresetVal* value)
        : WFPUndoValueItem(node, index, value) {}
    void Undo() override { PutBack(); }
    void Redo() override { TakeOut(); }
    void Name(RString& out) override { out = "PresetDeleteValue"; }
};
