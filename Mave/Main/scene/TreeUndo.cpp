/*
 * Carries out undo and redo for single edits to record lists and node tables. Value changes swap
 * or copy contents, while insertions and removals call the target's own opposite operation. Each
 * undo also puts back the count noted before the edit, so records must be undone in the reverse of
 * the order they were made.
 */
#include "Mave/Main/scene/TreeUndo.h"

#include <cstdlib>
#include <cstring>

#include "Mave/Base/RString.h"

ListChgUndo::ListChgUndo(ListHdr* list, int element)
    : list(list), element(element), size(list->size), oldCount(list->count) {
    // Size 12 takes 24 bytes, the new value at 0 and the old at 12. Size 0 still asks for one
    // byte, because malloc(0) may return null and ok() would then report failure.
    values = static_cast<unsigned char*>(std::malloc(size > 0 ? 2 * static_cast<size_t>(size) : 1));
}

ListChgUndo::~ListChgUndo() { std::free(values); }

void ListChgUndo::Undo() {
    if (size > 0) std::memcpy(list->Record(element), values + size, size);
    list->count = oldCount;
}

void ListChgUndo::Redo() {
    // Undo may have lowered the count below this element, so the list must grow again before the
    // copy.
    if (list->Grow(element) && size > 0) std::memcpy(list->Record(element), values, size);
}

void ListChgUndo::Name(RString& out) { out = "List Change"; }

// Exchanges ownership along with the pointers: the record's destructor deletes whichever node is
// outside the table at that time.
void NTabChgUndo::Swap() {
    NodeHdr* now = table->children[slot];
    table->children[slot] = held;
    held = now;
}

void NTabChgUndo::Undo() {
    Swap();
    table->count = oldCount;
}

void NTabChgUndo::Redo() {
    if (table->Grow(slot)) Swap();
}

void NTabChgUndo::Name(RString& out) { out = "NTab Change"; }

void InsListUndo::Undo() {
    target->Remove(n, at);
    target->count = oldCount;
}

void InsListUndo::Redo() { target->Insert(n, at); }

void InsListUndo::Name(RString& out) { out = "Insert into List"; }

void InsNTUndo::Undo() {
    target->RemoveSlots(n, at);
    target->count = oldCount;
}

void InsNTUndo::Redo() { target->InsertSlots(n, at); }

void InsNTUndo::Name(RString& out) { out = "Insert into Node Tab"; }

DelListUndo::DelListUndo(ListHdr* list, int at, int n)
    : list(list), at(at), n(n), oldCount(list->count), size(list->size) {
    const size_t bytes = static_cast<size_t>(n) * size;
    saved = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (saved && bytes) std::memcpy(saved, list->Record(at), bytes);
}

DelListUndo::~DelListUndo() { std::free(saved); }

void DelListUndo::Undo() {
    // If the gap cannot be reopened, the list stays as it is, and the count must not be raised
    // over it.
    if (!list->Insert(n, at)) return;
    list->count = oldCount;
    if (n > 0 && size > 0) std::memcpy(list->Record(at), saved, static_cast<size_t>(n) * size);
}

void DelListUndo::Redo() {
    // Copies the records afresh before removal, so the next undo restores what this redo took out.
    if (n != 0 && size > 0) std::memcpy(saved, list->Record(at), static_cast<size_t>(n) * size);
    list->Remove(n, at);
}

void DelListUndo::Name(RString& out) { out = "Delete from List"; }

void DelNTUndo::Undo() {
    target->InsertSlots(n, at);
    target->count = oldCount;
}

void DelNTUndo::Redo() { target->RemoveSlots(n, at); }

void DelNTUndo::Name(RString& out) { out = "Delete from Node Tab"; }
