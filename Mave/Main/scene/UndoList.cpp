#include "Mave/Main/scene/UndoList.h"

#include <cstdlib>
#include <cstring>

UndoList::~UndoList() {
    DeleteAll();
    std::free(records);
}

bool UndoList::Room() {
    if (count < capacity) return true;
    const int step = 3 * count / 8 >= 17 ? 3 * count / 8 : 16;
    void* grown = std::realloc(records, sizeof(IUndo*) * (static_cast<size_t>(capacity) + step));
    if (!grown) return false;
    records = static_cast<IUndo**>(grown);
    capacity += step;
    return true;
}

bool UndoList::Append(IUndo* record) {
    if (!Room()) return false;
    records[count++] = record;
    return true;
}

bool UndoList::Prepend(IUndo* record) {
    if (!Room()) return false;
    if (count > 0) std::memmove(records + 1, records, sizeof(IUndo*) * count);
    records[0] = record;
    ++count;
    return true;
}

IUndo* UndoList::Take(int i) {
    IUndo* record = records[i];
    if (count - i - 1 > 0) std::memmove(records + i, records + i + 1, sizeof(IUndo*) * (count - i - 1));
    --count;
    return record;
}

void UndoList::DeleteAll() {
    for (int i = 0; i < count; ++i) delete records[i];
    count = 0;
}

int64_t UndoList::TotalSize() const {
    int64_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += records[i]->Size();
    return bytes;
}
