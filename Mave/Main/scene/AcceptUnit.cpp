/*
 * Bundles the records of one undo step into a single record: the constructor empties an UndoList
 * into it, and Undo and Redo run them in opposite orders.
 */
#include "Mave/Main/scene/AcceptUnit.h"

#include <cstdlib>
#include <cstring>

AcceptUnit::AcceptUnit(const char* name, UndoList& list) {
    const char* text = name ? name : "";
    const size_t length = std::strlen(text) + 1;
    this->name = static_cast<char*>(std::malloc(length));
    // If the allocation fails, name stays null and Name gives an empty text.
    if (this->name) std::memcpy(this->name, text, length);
    if (list.count > 0) {
        records.records = static_cast<IUndo**>(std::malloc(sizeof(IUndo*) * list.count));
        // Without storage the step keeps no records: they are deleted, as when undo is suppressed.
        if (!records.records) {
            list.DeleteAll();
        } else {
            std::memcpy(records.records, list.records, sizeof(IUndo*) * list.count);
            records.count = records.capacity = list.count;
        }
    }
    records.name = list.name;
    // The pointers were copied above, so list has to let go of them or both would hold the same
    // records.
    list.Clear();
}

AcceptUnit::~AcceptUnit() { std::free(name); }

void AcceptUnit::Undo() {
    for (int i = records.count - 1; i >= 0; --i) records.records[i]->Undo();
}

void AcceptUnit::Redo() {
    for (int i = 0; i < records.count; ++i) records.records[i]->Redo();
}

void AcceptUnit::Name(RString& out) { out = name ? name : ""; }
