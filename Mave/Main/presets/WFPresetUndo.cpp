/*
 * Steps preset edits back and forth by exchanging state between a record and its node. A record
 * knows only the old state when made, so Undo saves the current one before restoring it, and Redo
 * relies on an earlier Undo. Child replacement hands over pointers, leaving null behind so the
 * destructor frees only the held subtree.
 */
#include "Mave/Main/presets/WFPresetUndo.h"

WFPUndoTextField::WFPUndoTextField(WFPreset* node, RString WFPreset::*field, const char* label)
    : node_(node), field_(field), label_(label), old_(node->*field) {}

void WFPUndoTextField::Undo() {
    redo_ = node_->*field_;
    node_->*field_ = old_;
}

void WFPUndoTextField::Redo() { node_->*field_ = redo_; }

void WFPUndoLocked::Undo() {
    redo_ = node_->locked;
    node_->locked = old_;
}

WFPUndoLink::WFPUndoLink(WFPreset* node) : node_(node), old_(Read(node)), redo_{0, RString(), RString()} {}

WFPUndoLink::Link WFPUndoLink::Read(const WFPreset* node) {
    return {node->linkID, node->linkPathName, node->linkPresetType};
}

void WFPUndoLink::Write(WFPreset* node, const Link& link) {
    node->linkID = link.id;
    node->linkPathName = link.pathName;
    node->linkPresetType = link.presetType;
}

void WFPUndoLink::Undo() {
    redo_ = Read(node_);
    Write(node_, old_);
}

void WFPUndoLink::Redo() { Write(node_, redo_); }

WFPUndoReplaceChild::~WFPUndoReplaceChild() {
    delete newer_;
    delete older_;
}

void WFPUndoReplaceChild::Undo() {
    newer_ = parent_->TakeChild(index_);
    parent_->PutChild(index_, older_);
    older_ = nullptr;
}

void WFPUndoReplaceChild::Redo() {
    older_ = parent_->TakeChild(index_);
    parent_->PutChild(index_, newer_);
    newer_ = nullptr;
}

// to_ counts positions before the child leaves the list, so a forward move lands one lower: from 1
// to 4 ends at 3, and Undo places 3 back at 1.
void WFPUndoMoveChild::Undo() { parent_->PlaceChild(from_ < to_ ? to_ - 1 : to_, from_); }

void WFPUndoMoveChild::Redo() { parent_->PlaceChild(from_, from_ < to_ ? to_ - 1 : to_); }
