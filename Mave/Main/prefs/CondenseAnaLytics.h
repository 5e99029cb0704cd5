#pragma once
// Usage records kept in memory (the hierarchy solver keeps one per solve): heap copies of records in two
// lists, of which Add fills the first. No lock: one thread adds.

#include <cstdint>

#include "Mave/Base/Tab.h"
#include "Mave/Main/prefs/Lytic.h"

struct CondenseAnaLytics {
    int32_t flag = 0;
    Tab<Lytic*> records;
    Tab<Lytic*> condensed;

    CondenseAnaLytics() = default;
    CondenseAnaLytics(const CondenseAnaLytics&) = delete;
    CondenseAnaLytics& operator=(const CondenseAnaLytics&) = delete;
    // Clears both lists and frees their storage.
    ~CondenseAnaLytics();

    // Appends a heap copy of the record's fields to the first list.
    void Add(const Lytic& record);
    // Deletes every record of the list and sets its count to 0; its storage stays (Tab::Clear).
    static void ClearList(Tab<Lytic*>& list);
};
