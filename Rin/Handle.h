#pragma once
// The handle model: a handle is a small heap record pointing to a reference-counted kernel object.
// Null, INVALID_HANDLE_VALUE (-1) and -2 are never handles. A handle and its object are used by
// one thread at a time, except that waits on one semaphore may come from several threads.

#include "Rin/RinTypes.h"

// Root of the kernel objects; an object lives while references to it remain.
class MacObject {
  public:
    virtual ~MacObject() = default;
    int references = 1;  // 1 while wrapped in its handle; not atomic
};

class MacKernelObject : public MacObject {
  public:
    enum Type { kEvent = 10, kFile = 11, kFindFile = 12, kSemaphore = 15 };

    virtual int GetType() const = 0;
    // Blocks until signalled; WAIT_FAILED for objects that cannot be waited on.
    virtual DWORD WaitForSingleObject(DWORD milliseconds);
    // Releases what the object holds; 1 on success, 0 on failure or when there is nothing to close.
    virtual BOOL Close();
};

// A new handle owning one reference to object.
HANDLE WrapKernelObject(MacKernelObject* object);
// The object of a handle, or null for null, -1, -2 or a handle without object.
MacKernelObject* HandleObject(HANDLE handle);
// Drops the handle's reference (deleting the object at zero) and frees the record.
void ReleaseHandle(HANDLE handle);

// Closes any handle: the object's Close, then ReleaseHandle. Returns Close's answer; 0 for null, -1, -2.
BOOL CloseHandle(HANDLE handle);
