// The API declarations against the measured x86-64 layouts and the string values hosts compare.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "Plugins/OpenFX/Api/ofxCore.h"
#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMemory.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Api/ofxParam.h"
#include "Plugins/OpenFX/Api/ofxPixels.h"
#include "Plugins/OpenFX/Api/ofxProgress.h"
#include "Plugins/OpenFX/Api/ofxProperty.h"
#include "Plugins/OpenFX/Api/ofxTimeLine.h"

// Pins the plug-in API's struct sizes and member offsets while compiling, and its status codes and
// string values when the tests run. A plug-in and its host are built separately and agree only
// through these layouts and values: a shifted slot would call the wrong function, and a changed
// string would no longer match. The offsets assume 8-byte pointers.
static_assert(sizeof(OfxHost) == 16 && offsetof(OfxHost, fetchSuite) == 8, "OfxHost");
static_assert(sizeof(OfxPlugin) == 48, "OfxPlugin size");
// The int apiVersion ends at byte 12, and 4 bytes of padding bring the next pointer to 16. The two
// version ints fill 24 to 31 and two function pointers end the struct at 48.
static_assert(offsetof(OfxPlugin, apiVersion) == 8 && offsetof(OfxPlugin, pluginIdentifier) == 16 &&
                  offsetof(OfxPlugin, pluginVersionMajor) == 24 &&
                  offsetof(OfxPlugin, pluginVersionMinor) == 28 && offsetof(OfxPlugin, setHost) == 32 &&
                  offsetof(OfxPlugin, mainEntry) == 40,
              "OfxPlugin members");
// Four ints with y2 last, so code may read or write a rectangle as an array of four starting at
// x1.
static_assert(sizeof(OfxRectI) == 16 && offsetof(OfxRectI, y2) == 12, "OfxRectI");
static_assert(sizeof(OfxRectD) == 32 && offsetof(OfxRectD, x2) == 16, "OfxRectD");
static_assert(sizeof(OfxPointD) == 16 && sizeof(OfxRangeD) == 16 && sizeof(OfxTime) == 8, "points");
static_assert(sizeof(OfxStatus) == 4, "status");
// No padding is allowed here: a byte RGB pixel takes 3 bytes, so a pointer to it steps exactly one
// pixel along a packed row.
static_assert(sizeof(OfxRGBAColourB) == 4 && sizeof(OfxRGBAColourS) == 8 && sizeof(OfxRGBAColourF) == 16 &&
                  sizeof(OfxRGBColourB) == 3 && sizeof(OfxRGBColourS) == 6 && sizeof(OfxRGBColourF) == 12,
              "pixels");

// Slot counts and the positions of the slots that are most often misplaced.
static_assert(sizeof(OfxPropertySuiteV1) == 18 * 8, "property suite");
// A suite is a table of 8-byte function pointers, so slot n starts at n * 8. propGetDimension in
// slot 17 is the last of the 18.
static_assert(offsetof(OfxPropertySuiteV1, propGetPointer) == 8 * 8 &&
                  offsetof(OfxPropertySuiteV1, propGetDimension) == 17 * 8,
              "property suite order");
static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * 8 && offsetof(OfxImageEffectSuiteV1, abort) == 8 * 8,
              "image-effect suite");
static_assert(sizeof(OfxParameterSuiteV1) == 18 * 8 &&
                  offsetof(OfxParameterSuiteV1, paramSetValue) == 8 * 8 &&
                  offsetof(OfxParameterSuiteV1, paramEditBegin) == 16 * 8,
              "parameter suite");
// Fixing mutexCreate in slot 4 and mutexUnLock in slot 7 leaves exactly two slots between them.
static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * 8 &&
                  offsetof(OfxMultiThreadSuiteV1, mutexCreate) == 4 * 8 &&
                  offsetof(OfxMultiThreadSuiteV1, mutexUnLock) == 7 * 8,
              "multithread suite");
static_assert(sizeof(OfxMessageSuiteV1) == 8 && sizeof(OfxMessageSuiteV2) == 3 * 8, "message suites");
static_assert(sizeof(OfxMemorySuiteV1) == 2 * 8, "memory suite");
static_assert(sizeof(OfxProgressSuiteV1) == 3 * 8 && sizeof(OfxProgressSuiteV2) == 3 * 8, "progress suites");
static_assert(sizeof(OfxTimeLineSuiteV1) == 3 * 8, "time-line suite");

// The codes are listed in numeric order, so a code's position is its expected value:
// kOfxStatErrBadHandle stands at index 9 and must equal 9. The loop bound of 16 has to follow the
// length of the list.
TEST(OfxApi, StatusCodes) {
    const int codes[] = {kOfxStatOK,
                         kOfxStatFailed,
                         kOfxStatErrFatal,
                         kOfxStatErrUnknown,
                         kOfxStatErrMissingHostFeature,
                         kOfxStatErrUnsupported,
                         kOfxStatErrExists,
                         kOfxStatErrFormat,
                         kOfxStatErrMemory,
                         kOfxStatErrBadHandle,
                         kOfxStatErrBadIndex,
                         kOfxStatErrValue,
                         kOfxStatReplyYes,
                         kOfxStatReplyNo,
                         kOfxStatReplyDefault,
                         kOfxStatUnlicensed};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(codes[i], i);
    // The image-effect codes start at 1000, clear of the core range above.
    EXPECT_EQ(kOfxStatErrImageFormat, 1000);
    EXPECT_EQ(kOfxStatGPUOutOfMemory, 1001);
    EXPECT_EQ(kOfxStatGLRenderFailed, 1002);
}

// Strings whose value is not the macro name without its "k".
TEST(OfxApi, StringsThatDifferFromTheirNames) {
    // Going by its name, kOfxImageFieldNone would be "OfxImageFieldNone", but the value is
    // "OfxFieldNone". The RoI_ entry is a prefix to which a clip name is added, as in
    // OfxImageClipPropRoI_Source.
    const struct {
        const char* value;
        const char* expected;
    } kCases[] = {
        {kOfxImageEffectPropProjectPixelAspectRatio, "OfxImageEffectPropPixelAspectRatio"},
        {kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"},
        {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"},
        {kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"},
        {kOfxImageFieldNone, "OfxFieldNone"},
        {kOfxImageFieldDoubled, "OfxFieldDoubled"},
        {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"},
        {kOfxImageEffectOutputClipName, "Output"},
        {kOfxImageEffectSimpleSourceClipName, "Source"},
        {kOfxHostNativeOriginBottomLeft, "kOfxImageEffectHostPropNativeOriginBottomLeft"},
        {kOfxParamPropCustomInterpCallbackV1, "OfxParamPropCustomCallbackV1"},
        {kOfxImageClipPropRoI_, "OfxImageClipPropRoI_"},
    };
    // Compares the text, as equal literals need not share an address.
    for (const auto& c : kCases) EXPECT_STREQ(c.value, c.expected);
}
