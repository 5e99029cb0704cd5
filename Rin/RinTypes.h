#pragma once
// Win32 names, records and constants of the portability layer. Results follow Win32: nonzero
// (as a rule 1) for success, 0 for failure, unless a call says otherwise.

#include <cstdint>

typedef int BOOL;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef void* HINSTANCE;

class MacKernelObject;

// A handle: a small heap record pointing to its kernel object; reserved is always 0.
struct _tagHANDLE {
    MacKernelObject* object;
    uint64_t reserved;
};
typedef _tagHANDLE* HANDLE;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr int MAX_PATH = 260;

// 100-nanosecond ticks since 1601-01-01 UTC, low word first.
struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef _FILETIME FILETIME;

// Counter ticks of the high-resolution counter.
union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        int32_t HighPart;
    } u;
    int64_t QuadPart;
};
typedef _LARGE_INTEGER LARGE_INTEGER;

struct _WIN32_FIND_DATA {
    DWORD dwFileAttributes;    // 0x10 for a directory, else 0
    _FILETIME ftCreationTime;  // status-change time
    _FILETIME ftLastAccessTime;
    _FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};
typedef _WIN32_FIND_DATA WIN32_FIND_DATA;

struct _MEMORYSTATUSEX {
    DWORD dwLength;      // set to 64
    DWORD dwMemoryLoad;  // receives the page size in bytes
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalPageFile;  // total physical memory in pages
    uint64_t ullAvailPageFile;  // available physical memory in pages
    uint64_t ullTotalVirtual;
    uint64_t ullAvailVirtual;
    uint64_t ullAvailExtendedVirtual;
};
typedef _MEMORYSTATUSEX MEMORYSTATUSEX;

struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    DWORD dwActiveProcessorMask;  // one bit per online processor, lowest bits
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;  // 4
    WORD wProcessorRevision;
};
typedef _SYSTEM_INFO SYSTEM_INFO;
