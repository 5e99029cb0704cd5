#pragma once
// A fresh, empty folder for the running test under $QV_TEST_TMP (or the system's temporary folder).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string ScratchFolder() {
    const char* root = getenv("QV_TEST_TMP");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder = std::filesystem::path(root && *root ? root : "/tmp/qv_test_tmp") /
                                         (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}
