/*
 * Stores owned undo records in one realloc'd array, oldest first when used as a history. Append
 * and Prepend make space through Room and take ownership only on success; Take gives ownership
 * back. Trim deletes from the front, first by step count and then by memory.
 */
#include "Mave/Main/scene/UndoList.h"

#include <cstdlib>
#include <cstring>

UndoList::~UndoList() {
    DeleteAll();
    std::free(records);
}

bool UndoList::Room() {
    if (count < capacity) return true;
    // The list is full here, so count equals capacity: 32 grows by 16 because 3 * 32 / 8 is 12,
    // and 48 grows by 18.
    const int step = 3 * count / 8 >= 17 ? 3 * count / 8 : 16;
    void* grown = std::realloc(records, sizeof(IUndo*) * (static_cast<size_t>(capacity) + step));
    // A failed realloc leaves the old block valid, so the list is still usable.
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

void UndoList::Trim(const UndoBudget& budget) {
    while (count > budget.mostSteps && count > 0) delete Take(0);

    // k: the record whose size takes the newest records past the limit.
    int64_t total = 0;
    int k = -1;
    for (int i = count - 1; i >= 0 && k < 0; --i) {
        total += records[i]->Size();
        if (total > budget.limitBytes) k = i;
    }
    // At -1 the limit was never passed, and at 0 there is nothing older to delete.
    if (k <= 0) return;

    // m: the record at which the older records reach the overage.
    int64_t older = 0;
    int m = -1;
    for (int i = k - 1; i >= 0 && m < 0; --i) {
        older += records[i]->Size();
        if (older >= budget.overageBytes) m = i;
    }
    // Sizes 3, 4, 5, 6 with limit 10 and overage 5: 6 + 5 passes the limit at k = 2, then 4 + 3
    // reaches the overage at m = 0, so only the oldest goes.
    for (int deleted = 0; deleted <= m && count > budget.minimumSteps; ++deleted) delete Take(0);
}
