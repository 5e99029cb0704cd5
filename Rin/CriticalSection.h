#pragma once
// Critical sections: recursive locks; the owning thread must leave as often as it entered.
// Safe from any thread once initialised.

#include <mutex>

struct tagCRITICAL_SECTION {
    std::recursive_mutex* mutex;  // null until initialised and after deletion
};
typedef tagCRITICAL_SECTION CRITICAL_SECTION;

// Creates the lock; a null section is ignored.
void InitializeCriticalSection(tagCRITICAL_SECTION* section);
// Destroys the lock (it must not be held); a null or already deleted section is ignored.
void DeleteCriticalSection(tagCRITICAL_SECTION* section);
// Locks, blocking; the section must be initialised.
void EnterCriticalSection(tagCRITICAL_SECTION* section);
// Unlocks once.
void LeaveCriticalSection(tagCRITICAL_SECTION* section);
