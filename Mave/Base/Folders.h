#pragma once
// The application's folders, set once by SetupFolderLocations at core start-up and read-only
// afterwards. Each is a heap C string, null until set.

#include "Rin/RinTypes.h"

extern char* executable_name;      // path of the running program (cut after a bundle's ".app")
extern char* home_lib_dir;         // executable_name cut at its last '/'
extern char* home_bin_dir;         // home_lib_dir + "/support"
extern char* home_app_dir;         // user data, presets, look-up tables
extern char* home_app_dir_logs;    // the log and the usage files
extern char* home_app_dir_caches;  // caches

// Sets the folder strings and creates the missing folders, "LUTs" inside home_app_dir included.
// A non-empty QUORVISTA_USER_FOLDER is all three application folders; otherwise they lie under the
// home folder (GetHomeDir). Raises the errors of RecursiveCreatePathT when a folder cannot be made.
// Run on one thread, before any reader of the strings.
void SetupFolderLocations(HINSTANCE instance);
