#pragma once
// Inserting into and removing from the middle of a Tab, keeping its growth rule.

#include <cstring>

#include "Mave/Base/Tab.h"

// Inserts item at index (0 <= index <= count), moving later items up.
template <class T>
void TabInsert(Tab<T>& tab, int index, const T& item) {
    tab.Append(item);
    if (index < tab.count - 1) {
        memmove(static_cast<void*>(tab.data + index + 1), tab.data + index,
                sizeof(T) * (tab.count - 1 - index));
        tab.data[index] = item;
    }
}

// Removes and returns the item at index (0 <= index < count), moving later items down.
template <class T>
T TabRemove(Tab<T>& tab, int index) {
    const T item = tab.data[index];
    memmove(static_cast<void*>(tab.data + index), tab.data + index + 1, sizeof(T) * (tab.count - 1 - index));
    --tab.count;
    return item;
}
