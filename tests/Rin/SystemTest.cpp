/*
 * Checks Windows-style system calls on a POSIX system, comparing their results with what sysconf
 * and the C library report. The three tests share no state and can run in any order. Where a call
 * fills a structure or a buffer, its fields are read back one by one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Rin/AlignedMemory.h"
#include "Rin/ModulePath.h"
#include "Rin/SystemInfo.h"

namespace {

TEST(AlignedMemory, AlignsAndFreesEveryOffset) {
    // Many blocks, so that allocator addresses already on a multiple of 64 occur too.
    for (int i = 0; i < 64; ++i) {
        void* block = _aligned_malloc(100 + i, 64);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        // Writes the full requested size, since moving the start up to a multiple of 64 must not
        // shorten the usable block.
        memset(block, 0xAB, 100 + i);
        _aligned_free(block);
    }
    void* small = _aligned_malloc(1, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 8, 0u);
    _aligned_free(small);
    _aligned_free(nullptr);
}

TEST(SystemInfo, ProcessorsAndMemory) {
    _SYSTEM_INFO info;
    // Junk beforehand makes a field that the call leaves unwritten show up, such as the page size
    // expected to be 0.
    memset(&info, 0x5A, sizeof(info));
    GetSystemInfo(&info);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(online));
    // The mask has 32 bits and shifting 1u by 32 or more is undefined, hence the separate case.
    // Four processors give (1 << 4) - 1 = 15.
    EXPECT_EQ(info.dwActiveProcessorMask, online >= 32 ? 0xFFFFFFFFu : (1u << online) - 1);
    EXPECT_EQ(info.wProcessorLevel, 4);
    EXPECT_EQ(info.dwPageSize, 0u);

    _MEMORYSTATUSEX status;
    ASSERT_EQ(GlobalMemoryStatusEx(&status), 1);
    EXPECT_EQ(status.dwLength, 64u);
    // This field carries the page size in bytes, not a percentage, so ullTotalPageFile below is a
    // count of pages.
    EXPECT_EQ(status.dwMemoryLoad, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(status.ullTotalPhys, uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)));
    EXPECT_GT(status.ullAvailPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_EQ(status.ullTotalPageFile * status.dwMemoryLoad, status.ullTotalPhys);
    EXPECT_EQ(status.ullTotalVirtual, 0x40000000u);
    EXPECT_EQ(status.ullAvailVirtual, 0x20000000u);
}

TEST(ModulePath, NamesTheRunningProgram) {
    char path[4096];
    const DWORD length = GetModuleFileName(nullptr, path, sizeof(path));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(strlen(path), length);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::string(path).find("rin_tests"), std::string::npos);
    char tiny[4] = "abc";
    // Four bytes cannot hold the path: the result is 0 and an empty string, not a cut-off path.
    EXPECT_EQ(GetModuleFileName(nullptr, tiny, sizeof(tiny)), 0u);
    EXPECT_EQ(tiny[0], 0);
}

}  // namespace
