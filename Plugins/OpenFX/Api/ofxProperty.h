/* Our declaration of the property suite. Getters return kOfxStatErrUnknown for an unknown property,
   kOfxStatErrBadIndex for an index past the dimension and kOfxStatErrValue for the wrong type. Strings
   a getter returns belong to the property set. */
#ifndef QV_OFX_PROPERTY_H
#define QV_OFX_PROPERTY_H

#include "Plugins/OpenFX/Api/ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A table of function pointers through which a plug-in reads and writes the host's property sets.
   The plug-in gets it by passing this name and version 1 to OfxHost::fetchSuite, and must check
   for NULL before using it. Calls address a value by opaque set handle, property name and
   position, return an OfxStatus, and deliver results through the caller's out pointer. */
#define kOfxPropertySuite "OfxPropertySuite"

/* Slot order is the ABI: every setter before every getter. */
typedef struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                               const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index, int value);
    /* The N setters read count consecutive elements from value, starting at property index 0, so
       the array must hold at least that many. */
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             const int* value);
    /* Indices start at 0: a property of dimension 2 accepts 0 and 1, and index 2 gives
       kOfxStatErrBadIndex. */
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void** value);
    /* The result is not const, yet the property set owns it: don't write to it or free it, and
       copy it if it must outlive the set. */
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                               char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index, int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                char** value);
    /* The caller provides room for count values; a count of 4 fills x1, y1, x2, y2 of an OfxRectD. */
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count, int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    /* Gives the number of values held, which is how a caller sizes the array for an N getter. */
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

#ifdef __cplusplus
}
#endif

#endif
