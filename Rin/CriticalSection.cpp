/*
 * Each section owns one heap-allocated recursive mutex, created on initialisation and freed on
 * deletion.
 */
#include "Rin/CriticalSection.h"

void InitializeCriticalSection(tagCRITICAL_SECTION* section) {
    if (section) section->mutex = new std::recursive_mutex;
}

void DeleteCriticalSection(tagCRITICAL_SECTION* section) {
    if (!section) return;
    delete section->mutex;
    // Null turns a second deletion into a no-op.
    section->mutex = nullptr;
}

void EnterCriticalSection(tagCRITICAL_SECTION* section) { section->mutex->lock(); }

void LeaveCriticalSection(tagCRITICAL_SECTION* section) { section->mutex->unlock(); }
