/*
 * Exposes PropertySet to the plug-in as the C function table of the OpenFX property suite. Each
 * entry passes its handle to onSet, which finds the set and runs the matching plug member on it
 * with the PropType that the entry stands for. The entries hold no state and check no arguments
 * besides the handle; names, types, indices and null pointers are judged by PropertySet, whose
 * status goes back to the plug-in.
 */
#include "Plugins/OpenFX/Api/ofxProperty.h"
#include "Plugins/OpenFX/Host/HostSuites.h"

namespace ofxhost {
namespace {

// Shared path of all the entries. A handle that fromHandle turns into null gives
// kOfxStatErrBadHandle and body does not run, so a body can rely on a real set.
template <class Body>
OfxStatus onSet(OfxPropertySetHandle handle, Body body) {
    return Guarded([&] {
        PropertySet* set = PropertySet::fromHandle(handle);
        return set ? body(*set) : kOfxStatErrBadHandle;
    });
}

// The value arrives by copy, so its address is passed on: plugSet expects a pointer to the
// element, whatever the type. The other single setters do the same.
OfxStatus setPointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
    return onSet(h, [&](PropertySet& s) { return s.plugSet(name, PropType::Pointer, index, &value); });
}
OfxStatus setString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
    return onSet(h, [&](PropertySet& s) { return s.plugSet(name, PropType::String, index, &value); });
}
OfxStatus setDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
    return onSet(h, [&](PropertySet& s) { return s.plugSet(name, PropType::Double, index, &value); });
}
OfxStatus setInt(OfxPropertySetHandle h, const char* name, int index, int value) {
    return onSet(h, [&](PropertySet& s) { return s.plugSet(name, PropType::Int, index, &value); });
}
// values is already the address of the first element, so the array forms pass it on as it is. The
// type given here must match the array, because plugSetN derives the step between elements from
// it.
OfxStatus setPointerN(OfxPropertySetHandle h, const char* name, int count, void* const* values) {
    return onSet(h, [&](PropertySet& s) { return s.plugSetN(name, PropType::Pointer, count, values); });
}
OfxStatus setStringN(OfxPropertySetHandle h, const char* name, int count, const char* const* values) {
    return onSet(h, [&](PropertySet& s) { return s.plugSetN(name, PropType::String, count, values); });
}
OfxStatus setDoubleN(OfxPropertySetHandle h, const char* name, int count, const double* values) {
    return onSet(h, [&](PropertySet& s) { return s.plugSetN(name, PropType::Double, count, values); });
}
OfxStatus setIntN(OfxPropertySetHandle h, const char* name, int count, const int* values) {
    return onSet(h, [&](PropertySet& s) { return s.plugSetN(name, PropType::Int, count, values); });
}
OfxStatus getPointer(OfxPropertySetHandle h, const char* name, int index, void** value) {
    return onSet(h, [&](PropertySet& s) { return s.plugGet(name, PropType::Pointer, index, value); });
}
// The plug-in receives a pointer into the set's own text, so it must copy the string if it needs
// it after the property is next written.
OfxStatus getString(OfxPropertySetHandle h, const char* name, int index, char** value) {
    return onSet(h, [&](PropertySet& s) { return s.plugGet(name, PropType::String, index, value); });
}
OfxStatus getDouble(OfxPropertySetHandle h, const char* name, int index, double* value) {
    return onSet(h, [&](PropertySet& s) { return s.plugGet(name, PropType::Double, index, value); });
}
OfxStatus getInt(OfxPropertySetHandle h, const char* name, int index, int* value) {
    return onSet(h, [&](PropertySet& s) { return s.plugGet(name, PropType::Int, index, value); });
}
OfxStatus getPointerN(OfxPropertySetHandle h, const char* name, int count, void** values) {
    return onSet(h, [&](PropertySet& s) { return s.plugGetN(name, PropType::Pointer, count, values); });
}
OfxStatus getStringN(OfxPropertySetHandle h, const char* name, int count, char** values) {
    return onSet(h, [&](PropertySet& s) { return s.plugGetN(name, PropType::String, count, values); });
}
OfxStatus getDoubleN(OfxPropertySetHandle h, const char* name, int count, double* values) {
    return onSet(h, [&](PropertySet& s) { return s.plugGetN(name, PropType::Double, count, values); });
}
OfxStatus getIntN(OfxPropertySetHandle h, const char* name, int count, int* values) {
    return onSet(h, [&](PropertySet& s) { return s.plugGetN(name, PropType::Int, count, values); });
}
OfxStatus reset(OfxPropertySetHandle h, const char* name) {
    return onSet(h, [&](PropertySet& s) { return s.plugReset(name); });
}
OfxStatus getDimension(OfxPropertySetHandle h, const char* name, int* count) {
    return onSet(h, [&](PropertySet& s) { return s.plugDimension(name, count); });
}

// Filled by position, so the order must follow the members of OfxPropertySuiteV1. The compiler
// does not catch every slip: getInt and getIntN, like the other getter pairs, have the same
// signature, and swapping them would make an index be taken as a count.
const OfxPropertySuiteV1 kSuite = {
    setPointer, setString, setDouble, setInt,      setPointerN, setStringN, setDoubleN, setIntN, getPointer,
    getString,  getDouble, getInt,    getPointerN, getStringN,  getDoubleN, getIntN,    reset,   getDimension,
};

}  // namespace

// The table has static storage, so the pointer stays good while the host's code is loaded. It is
// untyped, and the receiver has to treat it as an OfxPropertySuiteV1.
const void* PropertySuiteV1() { return &kSuite; }

}  // namespace ofxhost
