/*
 * Runs SetupFolderLocations under different environments, then checks the global path strings it
 * fills and the folders it creates. Those globals keep the values of the latest run, so the tests
 * set the environment first, call the function and only then compare. ScopedEnv undoes the
 * environment changes when a test ends, but not the globals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Mave/Base/Folders.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // A null value removes the variable, while "" sets it to empty; the tests need both cases.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        hadValue_ = old != nullptr;
        // Copied before the change below, which may invalidate the pointer from getenv.
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadValue_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as a pointer, so the name must outlive the object; string literals do.
    const char* name_;
    // Tells an unset variable from an empty one, since old_ is empty in both cases.
    bool hadValue_;
    std::string old_;
};

TEST(Folders, UserFolderHoldsEverything) {
    const std::string user = ScratchFolder() + "/user folder";
    ScopedEnv env("QUORVISTA_USER_FOLDER", user.c_str());
    SetupFolderLocations(nullptr);
    EXPECT_EQ(std::string(home_app_dir), user);
    EXPECT_EQ(std::string(home_app_dir_logs), user);
    EXPECT_EQ(std::string(home_app_dir_caches), user);
    EXPECT_TRUE(fs::is_directory(user + "/LUTs"));
    // Run again on the existing folders.
    SetupFolderLocations(nullptr);
    EXPECT_TRUE(fs::is_directory(user + "/LUTs"));

    // For an executable at /x/base_tests, the library folder is /x and the bin folder /x/support.
    const std::string executable = executable_name;
    EXPECT_NE(executable.find("base_tests"), std::string::npos);
    EXPECT_EQ(std::string(home_lib_dir), executable.substr(0, executable.rfind('/')));
    EXPECT_EQ(std::string(home_bin_dir), std::string(home_lib_dir) + "/support");
}

TEST(Folders, HomeFoldersWithoutUserFolder) {
    const std::string home = ScratchFolder();
    // Unset and empty must both lead to the folders under HOME. The cast gives both list elements
    // the same type, which the loop needs.
    for (const char* user : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(user ? "empty" : "unset");
        ScopedEnv env("QUORVISTA_USER_FOLDER", user);
        ScopedEnv homeEnv("HOME", home.c_str());
        SetupFolderLocations(nullptr);
        EXPECT_EQ(std::string(home_app_dir), home + "/Library/Application Support/Norvent/Quorvista 2027");
        EXPECT_EQ(std::string(home_app_dir_logs), home + "/Library/Logs/Norvent/Quorvista 2027");
        EXPECT_EQ(std::string(home_app_dir_caches), home + "/Library/Caches/Norvent/Quorvista 2027");
        EXPECT_TRUE(fs::is_directory(std::string(home_app_dir) + "/LUTs"));
        EXPECT_TRUE(fs::is_directory(home_app_dir_logs));
        EXPECT_TRUE(fs::is_directory(home_app_dir_caches));
    }
}

TEST(Folders, FileWhereLutsShouldBeStopsTheSetUp) {
    const std::string user = ScratchFolder();
    // A regular file takes the name of the folder to be created, so the set-up must throw.
    std::ofstream(user + "/LUTs") << "x";
    ScopedEnv env("QUORVISTA_USER_FOLDER", user.c_str());
    EXPECT_THROW(SetupFolderLocations(nullptr), std::runtime_error);
}

}  // namespace
