/* Our declaration of the time-line suite: the host's current time and its bounds, in frames. */
#ifndef QV_OFX_TIME_LINE_H
#define QV_OFX_TIME_LINE_H

#include "Plugins/OpenFX/Api/ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxTimeLineSuite "OfxTimeLineSuite"

typedef struct OfxTimeLineSuiteV1 {
    OfxStatus (*getTime)(void* instance, double* time);
    OfxStatus (*gotoTime)(void* instance, double time);
    OfxStatus (*getTimeBounds)(void* instance, double* firstTime, double* lastTime);
} OfxTimeLineSuiteV1;

#ifdef __cplusplus
}
#endif

#endif
