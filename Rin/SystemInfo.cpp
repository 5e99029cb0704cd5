/*
 * The figures come from sysconf, except that available memory is read from the kernel's text file
 * first and falls back to the free page count. Failed queries turn into defaults, so neither
 * function reports an error. The page-file fields carry page counts, not bytes.
 */
#include "Rin/SystemInfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t AvailableBytes() {
    FILE* file = fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    // sscanf returns 1 only on the line with this label, so a file without it leaves kilobytes at
    // 0.
    while (fgets(line, sizeof(line), file))
        if (sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) break;
    fclose(file);
    return static_cast<uint64_t>(kilobytes) * 1024;
}

}  // namespace

BOOL GlobalMemoryStatusEx(_MEMORYSTATUSEX* status) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Must not be zero, because the available bytes are divided by it below.
    const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const uint64_t totalPages = pages > 0 ? static_cast<uint64_t>(pages) : 0;
    uint64_t availableBytes = AvailableBytes();
    if (availableBytes == 0) {
        const long free = sysconf(_SC_AVPHYS_PAGES);
        availableBytes = free > 0 ? static_cast<uint64_t>(free) * page : 0;
    }
    status->dwLength = sizeof(_MEMORYSTATUSEX);
    status->dwMemoryLoad = static_cast<DWORD>(page);
    status->ullTotalPhys = totalPages * page;
    status->ullAvailPhys = availableBytes;
    status->ullTotalPageFile = totalPages;
    status->ullAvailPageFile = availableBytes / page;
    status->ullTotalVirtual = 0x40000000;
    status->ullAvailVirtual = 0x20000000;
    status->ullAvailExtendedVirtual = 0;
    return 1;
}

void GetSystemInfo(_SYSTEM_INFO* info) {
    memset(info, 0, sizeof(*info));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const DWORD count = online > 0 ? static_cast<DWORD>(online) : 1;
    info->dwNumberOfProcessors = count;
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case; 8 processors
    // give 0xFF.
    info->dwActiveProcessorMask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    info->wProcessorLevel = 4;
}
