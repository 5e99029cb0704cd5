/*
 * The lists own their copies through raw pointers, so ClearList deletes each before dropping the
 * pointers.
 */
#include "Mave/Main/prefs/CondenseAnaLytics.h"

CondenseAnaLytics::~CondenseAnaLytics() {
    ClearList(records);
    ClearList(condensed);
}

void CondenseAnaLytics::Add(const Lytic& record) { records.Append(new Lytic(record)); }

void CondenseAnaLytics::ClearList(Tab<Lytic*>& list) {
    for (int i = 0; i < list.count; ++i) delete list[i];
    list.Clear();
}
