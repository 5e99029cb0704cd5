#pragma once
// Index checks of the estimators: an object, tracker or frame index that names nothing fails the call
// instead of reading outside a table.

#include "Mave/Main/seeding/FrameMap.h"
#include "Mave/Main/solver/Crank.h"

// The object trace at index obj; null when there is none.
inline ObjTrace* ObjectAt(Crank& run, int obj) {
    return obj >= 0 && obj < static_cast<int>(run.objects.size()) ? run.objects[obj].get() : nullptr;
}

// The object trace at index obj when frame is one of its solver frames with a focal factor on its lens
// and an active flag; null otherwise.
inline ObjTrace* FrameObjectAt(Crank& run, int obj, int frame) {
    ObjTrace* o = ObjectAt(run, obj);
    if (!o || !o->lens || !HasFrame(*o, frame) || frame >= static_cast<int>(o->lens->focal.size()) ||
        frame >= static_cast<int>(o->frameActive.size()))
        return nullptr;
    return o;
}
