#pragma once
// Run-time copies of preferences that other subsystems consult as plain globals, and the RAM-cache
// budget. global::ReloadLivePrefs refreshes them from the global store `prefs`; they change only
// when it runs (core start-up, a reset or an upgrade of the User source). Plain integers written
// without a lock; readers on other threads take them as they find them.

#include <cstdint>

extern int dont_use_middle;               // 21 "nomiddle"
extern int click_on_off;                  // 47 "clickon"
extern int city_models;                   // 207 "citymodels"
extern int enable_vertex_buffer_objects;  // 213 "enableVBO"
extern int maya_navigation;               // 214 "mayaNav"
extern int draw_trackers_as_X;            // 215 "trackersAsX"
extern int check_glerrs;                  // 112 "shoglerr"
extern int xfkey_default_keytype;         // key-type mask of new path keys: 7 position, 56 rotation
extern int hitlineTOL;                    // 363 "hitlineTOL"

constexpr int kPrefMaxRamCache = 116;  // "maxcache", gigabytes; 0 asks for the machine's default

namespace global {

// Sets the live globals above and those of the image readers from `prefs`, all integers through
// SecureGetI, in a fixed order, and applies the RAM-cache budget: a 116 of exactly 0 is first
// replaced (in its own preset-store edit, "Set default maximum RAM cache") by 60 % of the physical
// memory. Does nothing while `prefs` is null.
void ReloadLivePrefs();

}  // namespace global

// 60 % of physicalBytes in gigabytes, rounded to the nearest 0.05.
double DefaultRamCacheGB(uint64_t physicalBytes);
// The budget of gigabytes: whole MiB (truncated), at least kRamBudgetFloor.
int64_t RamCacheBudget(double gigabytes);
// Under ramgr's lock, evicts frames while the cache holds more than budget and eviction still
// frees something, then stores the budget.
void ApplyRamCacheBudget(int64_t budget);

// The default lens-model type, 1 to 12: preference 508 plus one; 1 ("Classic") when the guarded
// read gives nothing or a number outside the types.
int LensModelPref();
