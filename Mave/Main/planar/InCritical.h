#pragma once
// Runs a piece of work while holding a critical section: the planar tracker's reads and writes of tracker
// data that other tracking threads may be writing.

#include "Rin/CriticalSection.h"

template <class Work>
void InCritical(CRITICAL_SECTION* section, Work work) {
    EnterCriticalSection(section);
    work();
    LeaveCriticalSection(section);
}
