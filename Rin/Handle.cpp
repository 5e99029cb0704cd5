/*
 * Ties handle records to their kernel objects: closing a handle runs the object's Close, then
 * drops the reference and frees the record.
 */
#include "Rin/Handle.h"

#include <cstdint>

DWORD MacKernelObject::WaitForSingleObject(DWORD) { return WAIT_FAILED; }

BOOL MacKernelObject::Close() { return 0; }

HANDLE WrapKernelObject(MacKernelObject* object) { return new _tagHANDLE{object, 0}; }

MacKernelObject* HandleObject(HANDLE handle) {
    const intptr_t value = reinterpret_cast<intptr_t>(handle);
    // The reserved values are not addresses of records, so they must be filtered out before the
    // dereference.
    if (value == 0 || value == -1 || value == -2) return nullptr;
    return handle->object;
}

void ReleaseHandle(HANDLE handle) {
    MacKernelObject* object = handle->object;
    if (object && --object->references == 0) delete object;
    delete handle;
}

BOOL CloseHandle(HANDLE handle) {
    const intptr_t value = reinterpret_cast<intptr_t>(handle);
    if (value == 0 || value == -1 || value == -2) return 0;
    MacKernelObject* object = handle->object;
    // Close has to come first, because the release may delete the object.
    const BOOL closed = object ? object->Close() : 0;
    ReleaseHandle(handle);
    return closed;
}
