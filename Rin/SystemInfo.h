#pragma once
// Memory and processor figures of the machine. Safe from several threads.

#include "Rin/RinTypes.h"

// Fills the record: length 64, the page size in dwMemoryLoad, total and available physical memory
// in bytes and in pages, virtual space as the constants 0x40000000 and 0x20000000. Returns 1.
BOOL GlobalMemoryStatusEx(_MEMORYSTATUSEX* status);

// Fills the record: all zero except the number of online processors, a mask with that many low
// bits (at most 32) and the processor level 4.
void GetSystemInfo(_SYSTEM_INFO* info);
