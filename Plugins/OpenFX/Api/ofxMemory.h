/* Our declaration of the memory suite. Memory it hands out is aligned for any use; handle is an effect
   instance or NULL. */
#ifndef QV_OFX_MEMORY_H
#define QV_OFX_MEMORY_H

#include "Plugins/OpenFX/Api/ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMemorySuite "OfxMemorySuite"

typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#ifdef __cplusplus
}
#endif

#endif
