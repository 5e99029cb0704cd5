/*
 * Derives the program's folders from the module path and the environment, stores them as heap
 * strings in the globals, then creates what is missing. The strings must be set before the
 * creation steps, which read them back from the globals.
 */
#include "Mave/Base/Folders.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Mave/Base/FileFunctions.h"
#include "Rin/File.h"
#include "Rin/ModulePath.h"

char* executable_name = nullptr;
char* home_lib_dir = nullptr;
char* home_bin_dir = nullptr;
char* home_app_dir = nullptr;
char* home_app_dir_logs = nullptr;
char* home_app_dir_caches = nullptr;

namespace {

// These are appended straight to the home folder, so each begins with a slash.
const char kAppFolder[] = "/Library/Application Support/Norvent/Quorvista 2027";
const char kLogsFolder[] = "/Library/Logs/Norvent/Quorvista 2027";
const char kCachesFolder[] = "/Library/Caches/Norvent/Quorvista 2027";

// A repeated set-up replaces the earlier strings.
void Set(char*& folder, const std::string& value) {
    free(folder);
    folder = strdup(value.c_str());
}

// Anything already standing at the path is left alone, without the folder test that
// RecursiveCreatePathT makes.
void CreateWhenMissing(const char* folder) {
    if (GetFileAttributes(folder) == INVALID_FILE_ATTRIBUTES) RecursiveCreatePathT(folder);
}

}  // namespace

void SetupFolderLocations(HINSTANCE instance) {
    char module[MAX_PATH];
    GetModuleFileName(instance, module, sizeof(module));
    const std::string executable = module;
    const size_t slash = executable.rfind('/');
    // "/opt/q/app" gives the library folder "/opt/q" and the support folder "/opt/q/support"; a
    // path without a slash is kept whole.
    const std::string library = slash == std::string::npos ? executable : executable.substr(0, slash);
    Set(executable_name, executable);
    Set(home_lib_dir, library);
    Set(home_bin_dir, library + "/support");

    // An empty value is treated as unset: it would put the folders in the working directory.
    const char* user = getenv("QUORVISTA_USER_FOLDER");
    if (user && *user) {
        Set(home_app_dir, user);
        Set(home_app_dir_logs, user);
        Set(home_app_dir_caches, user);
        // All three strings name the same folder here, so one creation covers them.
        CreateWhenMissing(home_app_dir);
    } else {
        const std::string home = GetHomeDir();
        Set(home_app_dir, home + kAppFolder);
        Set(home_app_dir_logs, home + kLogsFolder);
        Set(home_app_dir_caches, home + kCachesFolder);
        CreateWhenMissing(home_app_dir);
        CreateWhenMissing(home_app_dir_logs);
        CreateWhenMissing(home_app_dir_caches);
    }
    RecursiveCreatePathT(std::filesystem::path(home_app_dir) / "LUTs");
}
