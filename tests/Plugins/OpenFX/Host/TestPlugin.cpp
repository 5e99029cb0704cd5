// Small plug-ins made from raw API calls for the host's tests: a copy effect with a parameter of each
// kind, a plug-in that refuses to be created, a record of another API that the host must skip, one that
// cannot be described in any context, and a crop-like effect with spatial defaults given in normalised
// coordinates whose region of definition may be infinite.
#include <cstring>
#include <stdexcept>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Api/ofxParam.h"
#include "Plugins/OpenFX/Api/ofxProperty.h"

namespace {

// Exports five plug-in records from one binary, each with an entry function that picks its work by
// comparing the action string. setHost must run first, then the load action, which fills the suite
// pointers below; later actions use them without a check, and all the records share them. The copy
// effect does the real work: its render fetches two images, fills a CopyJob and has the host's
// threads run copyRows over strips of rows. The others fail at a chosen step, or give the host
// spatial defaults and infinite regions to deal with.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxMultiThreadSuiteV1* gThreads = nullptr;
const OfxMessageSuiteV2* gMessages = nullptr;

// The values are the option indices of the "mode" parameter, so the order must match the modes
// list in describeInContext. Index 0 is the plain copy.
enum Mode { kCopy, kFailRender, kLeakImage, kSetInRender, kThrow };

// Only keeps the pointer; nothing is fetched from the host until the load action.
void setHost(OfxHost* host) { gHost = host; }

// Fetches the five suites and needs them all: if the host hides a single one, loading fails with a
// missing feature. Loading another record of this binary just fills the same pointers again.
OfxStatus load() {
    if (!gHost) return kOfxStatErrMissingHostFeature;
    gProps = static_cast<const OfxPropertySuiteV1*>(gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
    gEffects =
        static_cast<const OfxImageEffectSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxParameterSuite, 1));
    gThreads =
        static_cast<const OfxMultiThreadSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxMultiThreadSuite, 1));
    gMessages = static_cast<const OfxMessageSuiteV2*>(gHost->fetchSuite(gHost->host, kOfxMessageSuite, 2));
    return gProps && gEffects && gParams && gThreads && gMessages ? kOfxStatOK
                                                                  : kOfxStatErrMissingHostFeature;
}

// Fills in what holds for the effect in every context. The result reports one check only, the
// refused write at the end; the other statuses are not looked at.
OfxStatus describe(OfxImageEffectHandle effect) {
    OfxPropertySetHandle p;
    gEffects->getPropertySet(effect, &p);
    gProps->propSetString(p, kOfxPropLabel, 0, "Test Copy");
    gProps->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Tests");
    // The version is two ints, 1 and 2, the same pair as in this plug-in's record.
    gProps->propSetInt(p, kOfxPropVersion, 0, 1);
    gProps->propSetInt(p, kOfxPropVersion, 1, 2);
    gProps->propSetString(p, kOfxPropVersionLabel, 0, "1.2-test");
    // List properties grow by appending only, so the indices must be written in the order 0, 1, 2.
    gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
    gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
    gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
    gProps->propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderFullySafe);
    gProps->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
    // Wrong on purpose: a double where the host keeps an int must be refused.
    return gProps->propSetDouble(p, kOfxImageEffectPropSupportsTiles, 0, 1.0) == kOfxStatErrValue
               ? kOfxStatOK
               : kOfxStatFailed;
}

// Defines a parameter, labels it and returns its property set so that the caller can add the rest.
// A null parent leaves the parameter at the top level. If the definition fails without setting p,
// null is returned, and later writes to it are refused by the property suite.
OfxPropertySetHandle defineParam(OfxParamSetHandle set, const char* type, const char* name, const char* label,
                                 const char* parent) {
    OfxPropertySetHandle p = nullptr;
    gParams->paramDefine(set, type, name, &p);
    gProps->propSetString(p, kOfxPropLabel, 0, label);
    if (parent) gProps->propSetString(p, kOfxParamPropParent, 0, parent);
    return p;
}

// Defines the two clips, then the parameters, then the page that lists them. The context is not
// read, so filter and general get the same description.
OfxStatus describeInContext(OfxImageEffectHandle effect) {
    OfxPropertySetHandle clip;
    gEffects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip);
    gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentRGB);
    gEffects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip);
    gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentRGB);

    OfxParamSetHandle set;
    gEffects->getParamSet(effect, &set);
    // Defined first but filled at the very end, once the names it lists exist.
    OfxPropertySetHandle page = defineParam(set, kOfxParamTypePage, "Main", "Main", nullptr);
    OfxPropertySetHandle p = defineParam(set, kOfxParamTypeString, "label", "Label", nullptr);
    gProps->propSetString(p, kOfxParamPropDefault, 0, "hello");
    gProps->propSetString(p, kOfxParamPropHint, 0, "Any text");
    defineParam(set, kOfxParamTypePushButton, "press", "Press", nullptr);
    p = defineParam(set, kOfxParamTypeInteger, "count", "Count", nullptr);
    gProps->propSetInt(p, kOfxParamPropDefault, 0, 3);
    gProps->propSetInt(p, kOfxParamPropMin, 0, 0);
    gProps->propSetInt(p, kOfxParamPropMax, 0, 10);
    gProps->propSetInt(p, kOfxParamPropDisplayMin, 0, 0);
    gProps->propSetInt(p, kOfxParamPropDisplayMax, 0, 5);
    p = defineParam(set, kOfxParamTypeInteger2D, "size", "Size", nullptr);
    const int size[2] = {4, 5};
    // Writes both components in one call; "centre" below sets its two one index at a time.
    gProps->propSetIntN(p, kOfxParamPropDefault, 2, size);
    p = defineParam(set, kOfxParamTypeDouble, "gain", "Gain", nullptr);
    gProps->propSetDouble(p, kOfxParamPropDefault, 0, 1.0);
    gProps->propSetDouble(p, kOfxParamPropMin, 0, 0.0);
    gProps->propSetDouble(p, kOfxParamPropMax, 0, 4.0);
    gProps->propSetInt(p, kOfxParamPropDigits, 0, 3);
    gProps->propSetDouble(p, kOfxParamPropIncrement, 0, 0.01);
    p = defineParam(set, kOfxParamTypeDouble2D, "centre", "Centre", nullptr);
    gProps->propSetDouble(p, kOfxParamPropDefault, 0, 0.5);
    gProps->propSetDouble(p, kOfxParamPropDefault, 1, -0.5);
    p = defineParam(set, kOfxParamTypeChoice, "mode", "Mode", nullptr);
    const char* const modes[] = {"Copy", "Fail render", "Leak image", "Set in render", "Throw"};
    // The option's index is the number render receives, so "Leak image" at index 2 arrives as
    // kLeakImage.
    for (int i = 0; i < 5; ++i) gProps->propSetString(p, kOfxParamPropChoiceOption, i, modes[i]);
    gProps->propSetInt(p, kOfxParamPropAnimates, 0, 0);
    p = defineParam(set, kOfxParamTypeBoolean, "grow", "Grow", nullptr);
    gProps->propSetInt(p, kOfxParamPropDefault, 0, 0);
    p = defineParam(set, kOfxParamTypeGroup, "extras", "Extras", nullptr);
    gProps->propSetInt(p, kOfxParamPropGroupOpen, 0, 0);
    p = defineParam(set, kOfxParamTypeDouble, "hidden", "Hidden", "extras");
    // Kept out of sight and placed inside "extras". The page below lists the group but not this
    // child.
    gProps->propSetInt(p, kOfxParamPropSecret, 0, 1);
    const char* const children[] = {"label",  "press", "count", "size",  "gain",
                                    "centre", "mode",  "grow",  "extras"};
    // The bound of 9 must follow the length of children.
    for (int i = 0; i < 9; ++i) gProps->propSetString(page, kOfxParamPropPageChild, i, children[i]);
    return kOfxStatOK;
}

// Looks the parameter up by name at each use, so a handle is always taken from the effect at hand.
// The handle starts as null, which is what comes back if the lookup fails and writes nothing.
OfxParamHandle param(OfxImageEffectHandle effect, const char* name) {
    OfxParamSetHandle set;
    OfxParamHandle handle = nullptr;
    gEffects->getParamSet(effect, &set);
    gParams->paramGetHandle(set, name, &handle, nullptr);
    return handle;
}

// Logs each change, then reacts to edits by the user: "press" sets several values at once, "label"
// raises or clears a standing error, and "count" is copied into "size".
OfxStatus instanceChanged(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    char *name, *reason;
    double time;
    gProps->propGetString(in, kOfxPropName, 0, &name);
    gProps->propGetString(in, kOfxPropChangeReason, 0, &reason);
    gProps->propGetDouble(in, kOfxPropTime, 0, &time);
    gMessages->message(effect, kOfxMessageLog, "changed", "%s %s", name, reason);
    // Values that the plug-in sets itself are reported with another reason and stop here. So when
    // "press" sets count to 7, size does not follow; when the user types 7, size becomes 7, 7.
    if (std::strcmp(reason, kOfxChangeUserEdited)) return kOfxStatOK;
    if (!std::strcmp(name, "press")) {
        OfxParamSetHandle set;
        gEffects->getParamSet(effect, &set);
        // Begin and end bracket the changes so that the host can treat them as one edit under this
        // name.
        gParams->paramEditBegin(set, "Test Edit");
        // The time comes before the value: gain gets the key 2 at time 1 and the key 4 at time 3,
        // so linear interpolation gives 3 at time 2.
        gParams->paramSetValueAtTime(param(effect, "gain"), 1.0, 2.0);
        gParams->paramSetValueAtTime(param(effect, "gain"), 3.0, 4.0);
        gParams->paramSetValue(param(effect, "count"), 7);
        gParams->paramSetValue(param(effect, "label"), "pressed");
        gParams->paramEditEnd(set);
        gMessages->message(effect, kOfxMessageError, "", "pressed at %g", time);
    } else if (!std::strcmp(name, "label")) {
        // Like a file parameter whose load fails: a standing error until the text is cleared.
        char* text = nullptr;
        // A string is read through a pointer to storage owned by the host, so it is not freed
        // here.
        gParams->paramGetValue(param(effect, "label"), &text);
        if (text && *text)
            gMessages->setPersistentMessage(effect, kOfxMessageError, "", "cannot read '%s'", text);
        else
            gMessages->clearPersistentMessage(effect);
    } else if (!std::strcmp(name, "count")) {
        int count;
        gParams->paramGetValue(param(effect, "count"), &count);
        // A two-component parameter takes two values in the argument list; both get the count.
        gParams->paramSetValue(param(effect, "size"), count, count);
    }
    return kOfxStatOK;
}

// What the threads need for one copy, filled by render and only read by copyRows. It lives on
// render's stack. The data pointers address the pixel at x1, y1 of their bounds, and the upper
// edges x2 and y2 are exclusive. One pixelBytes serves both images because render refuses a pair
// that differs.
struct CopyJob {
    OfxImageEffectHandle effect;
    const unsigned char* src;
    int srcRowBytes;
    OfxRectI srcBounds;
    unsigned char* dst;
    int dstRowBytes;
    OfxRectI dstBounds;
    OfxRectI window;
    int pixelBytes;
};

// Runs once for each index from 0 to count - 1, possibly at the same time, and handles one strip
// of the window. The strips do not overlap, so the calls need no lock.
void copyRows(unsigned int index, unsigned int count, void* arg) {
    const CopyJob& job = *static_cast<const CopyJob*>(arg);
    const int rows = job.window.y2 - job.window.y1;
    // One strip ends where the next begins, as both use the same formula: 10 rows over 3 calls
    // give 0 to 3, 3 to 6 and 6 to 10. The long keeps the product from overflowing an int.
    const int y0 = job.window.y1 + int(long(rows) * index / count);
    const int y1 = job.window.y1 + int(long(rows) * (index + 1) / count);
    // Asked once per strip; after an abort the rows of that strip stay as they were.
    if (gEffects->abort(job.effect)) return;
    // Every pixel of the window is written: the source where it reaches, zero elsewhere.
    for (int y = y0; y < y1; ++y) {
        // Rows are found from the image's own bounds, not from the window, as the two may start at
        // different places.
        unsigned char* row = job.dst + long(y - job.dstBounds.y1) * job.dstRowBytes;
        const auto at = [&](int x) { return row + long(x - job.dstBounds.x1) * job.pixelBytes; };
        const bool inside = y >= job.srcBounds.y1 && y < job.srcBounds.y2;
        int x1 = job.window.x1 > job.srcBounds.x1 ? job.window.x1 : job.srcBounds.x1;
        int x2 = job.window.x2 < job.srcBounds.x2 ? job.window.x2 : job.srcBounds.x2;
        // With no overlap both edges move to the window's right end, so the first memset clears
        // the whole row and the second clears nothing. For a window of 0 to 10 and a source of 4
        // to 8, the row is cleared from 0 to 4 and 8 to 10 and copied in between.
        if (!inside || x2 <= x1) x1 = x2 = job.window.x2;
        std::memset(at(job.window.x1), 0, size_t(x1 - job.window.x1) * job.pixelBytes);
        std::memset(at(x2), 0, size_t(job.window.x2 - x2) * job.pixelBytes);
        if (x2 > x1)
            std::memcpy(at(x1),
                        job.src + long(y - job.srcBounds.y1) * job.srcRowBytes +
                            long(x1 - job.srcBounds.x1) * job.pixelBytes,
                        size_t(x2 - x1) * job.pixelBytes);
    }
}

// Whatever is not RGBA counts as three channels, and whatever is neither byte nor short as 4
// bytes. That rests on the two component kinds and three depths the descriptions offer. RGBA in
// short gives 4 * 2 = 8.
int bytesPerPixel(OfxPropertySetHandle image) {
    char *depth, *components;
    gProps->propGetString(image, kOfxImageEffectPropPixelDepth, 0, &depth);
    gProps->propGetString(image, kOfxImageEffectPropComponents, 0, &components);
    const int channels = !std::strcmp(components, kOfxImageComponentRGBA) ? 4 : 3;
    const int bytes = !std::strcmp(depth, kOfxBitDepthByte)    ? 1
                      : !std::strcmp(depth, kOfxBitDepthShort) ? 2
                                                               : 4;
    return channels * bytes;
}

// Reads the mode first, so the failing modes leave before an image is held. Otherwise it fetches
// output and source, describes them in a CopyJob, lets the threads copy and releases both, except
// in the leaking mode.
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    double time;
    gProps->propGetDouble(in, kOfxPropTime, 0, &time);
    int mode = 0;
    gParams->paramGetValueAtTime(param(effect, "mode"), time, &mode);
    if (mode == kFailRender) return kOfxStatFailed;
    // Nothing in this plug-in catches it, so the exception passes out of the entry function into
    // the host's call.
    if (mode == kThrow) throw std::runtime_error("render exploded");
    if (mode == kSetInRender) {
        // The answer to setting a value during a render is only logged, as a number; the copy goes
        // on whatever it was.
        const OfxStatus status = gParams->paramSetValue(param(effect, "count"), 1);
        gMessages->message(effect, kOfxMessageLog, "setInRender", "%d", status);
    }
    OfxImageClipHandle source, output;
    gEffects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, nullptr);
    gEffects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &output, nullptr);
    OfxPropertySetHandle src = nullptr, dst = nullptr;
    if (gEffects->clipGetImage(output, time, nullptr, &dst) != kOfxStatOK) return kOfxStatFailed;
    if (gEffects->clipGetImage(source, time, nullptr, &src) != kOfxStatOK) {
        // The output was already fetched, so it has to be given back before leaving.
        gEffects->clipReleaseImage(dst);
        return kOfxStatFailed;
    }
    CopyJob job;
    job.effect = effect;
    void* data;
    gProps->propGetPointer(src, kOfxImagePropData, 0, &data);
    job.src = static_cast<const unsigned char*>(data);
    gProps->propGetInt(src, kOfxImagePropRowBytes, 0, &job.srcRowBytes);
    // Writes four ints starting at x1, which fills the whole rectangle because OfxRectI is exactly
    // x1, y1, x2 and y2.
    gProps->propGetIntN(src, kOfxImagePropBounds, 4, &job.srcBounds.x1);
    gProps->propGetPointer(dst, kOfxImagePropData, 0, &data);
    job.dst = static_cast<unsigned char*>(data);
    gProps->propGetInt(dst, kOfxImagePropRowBytes, 0, &job.dstRowBytes);
    gProps->propGetIntN(dst, kOfxImagePropBounds, 4, &job.dstBounds.x1);
    // The window comes from the action's arguments; the bounds above come from the images.
    gProps->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, &job.window.x1);
    job.pixelBytes = bytesPerPixel(dst);
    // A mismatch is kept in status instead of returned at once, so the releases below still run.
    OfxStatus status = bytesPerPixel(src) == job.pixelBytes ? kOfxStatOK : kOfxStatErrImageFormat;
    // One thread is the fallback should the call fail without setting a number.
    unsigned int cpus = 1;
    gThreads->multiThreadNumCPUs(&cpus);
    // Comes back only when all the copyRows calls are done, so job may live on the stack and the
    // images can be released next.
    if (status == kOfxStatOK) status = gThreads->multiThread(copyRows, cpus, &job);
    gEffects->clipReleaseImage(dst);
    // The leaking mode keeps the source image on purpose, for the host to deal with.
    if (mode != kLeakImage) gEffects->clipReleaseImage(src);
    return status;
}

// With a count of 0 the effect names the source clip as its result, so the host can pass that
// through without rendering. Any other count, such as the default 3, gives the default reply and a
// normal render.
OfxStatus isIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    double time;
    int count = 0;
    gProps->propGetDouble(in, kOfxPropTime, 0, &time);
    gParams->paramGetValueAtTime(param(effect, "count"), time, &count);
    if (count != 0) return kOfxStatReplyDefault;
    gProps->propSetString(out, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName);
    return kOfxStatOK;
}

// Answers only when "grow" is on; otherwise the default reply leaves the region to the host. A
// source region of 0, 0 to 100, 50 becomes -10, -10 to 110, 60, which reaches past the source,
// where copyRows writes zeros.
OfxStatus regionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    double time;
    int grow = 0;
    gProps->propGetDouble(in, kOfxPropTime, 0, &time);
    gParams->paramGetValueAtTime(param(effect, "grow"), time, &grow);
    if (!grow) return kOfxStatReplyDefault;
    OfxImageClipHandle source;
    OfxRectD rod;
    gEffects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, nullptr);
    gEffects->clipGetRegionOfDefinition(source, time, &rod);
    const double grown[4] = {rod.x1 - 10, rod.y1 - 10, rod.x2 + 10, rod.y2 + 10};
    gProps->propSetDoubleN(out, kOfxImageEffectPropRegionOfDefinition, 4, grown);
    return kOfxStatOK;
}

// Asks for 2 units more of the source on each side: 0, 0 to 10, 10 becomes -2, -2 to 12, 12. The
// property name is the RoI_ prefix followed by the clip's name.
OfxStatus regionsOfInterest(OfxPropertySetHandle in, OfxPropertySetHandle out) {
    double roi[4];
    gProps->propGetDoubleN(in, kOfxImageEffectPropRegionOfInterest, 4, roi);
    const double grown[4] = {roi[0] - 2, roi[1] - 2, roi[2] + 2, roi[3] + 2};
    return gProps->propSetDoubleN(out, "OfxImageClipPropRoI_Source", 4, grown);
}

// Compares the text of the action, as the host's string need not be at the same address. The
// handle is an effect for most actions but not for load and unload, so these two do not use it.
// Unlisted actions, creating an instance among them, get the default reply.
OfxStatus copyEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                    OfxPropertySetHandle out) {
    auto effect = (OfxImageEffectHandle)handle;
    if (!std::strcmp(action, kOfxActionLoad)) return load();
    if (!std::strcmp(action, kOfxActionUnload)) {
        // Unloading concerns no single effect, hence the null handle. The message suite fetched by
        // load is still needed here.
        gMessages->message(nullptr, kOfxMessageLog, "unload", "unloaded");
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxActionDescribe)) return describe(effect);
    if (!std::strcmp(action, kOfxImageEffectActionDescribeInContext)) return describeInContext(effect);
    if (!std::strcmp(action, kOfxActionInstanceChanged)) return instanceChanged(effect, in);
    if (!std::strcmp(action, kOfxImageEffectActionRender)) return render(effect, in);
    if (!std::strcmp(action, kOfxImageEffectActionIsIdentity)) return isIdentity(effect, in, out);
    if (!std::strcmp(action, kOfxImageEffectActionGetRegionOfDefinition))
        return regionOfDefinition(effect, in, out);
    if (!std::strcmp(action, kOfxImageEffectActionGetRegionsOfInterest)) return regionsOfInterest(in, out);
    return kOfxStatReplyDefault;
}

// The shortest description that names a context, shared by the failing plug-ins and the crop. The
// status of the write is the answer.
OfxStatus describeFilterOnly(OfxImageEffectHandle effect) {
    OfxPropertySetHandle p;
    gEffects->getPropertySet(effect, &p);
    return gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
}

// Loads and describes itself properly, clips included, so that the refusal to create an instance
// is the first failure the host meets. The record of the other API uses this entry too.
OfxStatus failingEntry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle) {
    auto effect = (OfxImageEffectHandle)handle;
    if (!std::strcmp(action, kOfxActionLoad)) return load();
    if (!std::strcmp(action, kOfxActionDescribe)) return describeFilterOnly(effect);
    if (!std::strcmp(action, kOfxImageEffectActionDescribeInContext)) {
        // The null says that the clip's property set is not wanted, so the clip keeps the host's
        // defaults.
        gEffects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, nullptr);
        return gEffects->clipDefine(effect, kOfxImageEffectOutputClipName, nullptr);
    }
    if (!std::strcmp(action, kOfxActionCreateInstance)) return kOfxStatErrFatal;
    return kOfxStatReplyDefault;
}

// Offers the filter context and then fails to describe itself in it, which leaves the host no
// context to use.
OfxStatus failingContextEntry(const char* action, const void* handle, OfxPropertySetHandle,
                              OfxPropertySetHandle) {
    if (!std::strcmp(action, kOfxActionLoad)) return load();
    if (!std::strcmp(action, kOfxActionDescribe)) return describeFilterOnly((OfxImageEffectHandle)handle);
    if (!std::strcmp(action, kOfxImageEffectActionDescribeInContext)) return kOfxStatErrFatal;
    return kOfxStatReplyDefault;
}

// Defines the clips and a table of double parameters that pair different double types with default
// coordinate systems, then the "infinite" switch.
OfxStatus describeCropInContext(OfxImageEffectHandle effect) {
    gEffects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, nullptr);
    gEffects->clipDefine(effect, kOfxImageEffectOutputClipName, nullptr);
    OfxParamSetHandle set;
    gEffects->getParamSet(effect, &set);
    // Normalised defaults are fractions of the project: at 400 by 200 with no offset, origin 0.25,
    // 0.5 means 100, 100 and size 0.5, 0.25 means 200, 50. "pixels" is given in canonical units
    // already. "legacy" has a normalised double type and a null coordinate system, and "plain" is
    // not a spatial type at all.
    const struct {
        const char* type;
        const char* name;
        const char* doubleType;
        const char* coordinates;
        double x, y;
    } kParams[] = {
        {kOfxParamTypeDouble2D, "origin", kOfxParamDoubleTypeXYAbsolute, kOfxParamCoordinatesNormalised, 0.25,
         0.5},
        {kOfxParamTypeDouble2D, "size", kOfxParamDoubleTypeXY, kOfxParamCoordinatesNormalised, 0.5, 0.25},
        {kOfxParamTypeDouble, "top", kOfxParamDoubleTypeYAbsolute, kOfxParamCoordinatesNormalised, 0.5, 0},
        {kOfxParamTypeDouble, "margin", kOfxParamDoubleTypeX, kOfxParamCoordinatesNormalised, 0.125, 0},
        {kOfxParamTypeDouble2D, "pixels", kOfxParamDoubleTypeXYAbsolute, kOfxParamCoordinatesCanonical, 3, 4},
        {kOfxParamTypeDouble2D, "legacy", kOfxParamDoubleTypeNormalisedXYAbsolute, nullptr, 0.5, 0.5},
        {kOfxParamTypeDouble2D, "plain", kOfxParamDoubleTypePlain, kOfxParamCoordinatesNormalised, 0.5, 0.5},
    };
    for (const auto& d : kParams) {
        OfxPropertySetHandle p = nullptr;
        gParams->paramDefine(set, d.type, d.name, &p);
        gProps->propSetString(p, kOfxParamPropDoubleType, 0, d.doubleType);
        // A null entry leaves the property at whatever the host set.
        if (d.coordinates) gProps->propSetString(p, kOfxParamPropDefaultCoordinateSystem, 0, d.coordinates);
        gProps->propSetDouble(p, kOfxParamPropDefault, 0, d.x);
        // A single double has no second component, so the 0 in its y column is never used.
        if (!std::strcmp(d.type, kOfxParamTypeDouble2D))
            gProps->propSetDouble(p, kOfxParamPropDefault, 1, d.y);
    }
    OfxPropertySetHandle p = nullptr;
    return gParams->paramDefine(set, kOfxParamTypeBoolean, "infinite", &p);
}

// The crop's region is origin to origin + size, or infinite on every side.
OfxStatus cropRegion(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    double time, x, y, w, h;
    int infinite = 0;
    gProps->propGetDouble(in, kOfxPropTime, 0, &time);
    gParams->paramGetValueAtTime(param(effect, "infinite"), time, &infinite);
    // The argument list is untyped: the pointers must match the parameter's kind in number and
    // type, two doubles here and one int for the boolean above.
    gParams->paramGetValueAtTime(param(effect, "origin"), time, &x, &y);
    gParams->paramGetValueAtTime(param(effect, "size"), time, &w, &h);
    // An origin of 100, 100 and a size of 200, 50 give 100, 100 to 300, 150.
    const double rod[4] = {x, y, x + w, y + h};
    // The lower edges take the minimum flag and the upper edges the maximum, in the order x1, y1,
    // x2, y2.
    const double everywhere[4] = {kOfxFlagInfiniteMin, kOfxFlagInfiniteMin, kOfxFlagInfiniteMax,
                                  kOfxFlagInfiniteMax};
    return gProps->propSetDoubleN(out, kOfxImageEffectPropRegionOfDefinition, 4, infinite ? everywhere : rod);
}

// Creating an instance logs the origin, which shows the default as the host converted it. Render
// reports success without touching a pixel, as only the region matters for this effect.
OfxStatus cropEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                    OfxPropertySetHandle out) {
    auto effect = (OfxImageEffectHandle)handle;
    if (!std::strcmp(action, kOfxActionLoad)) return load();
    if (!std::strcmp(action, kOfxActionDescribe)) return describeFilterOnly(effect);
    if (!std::strcmp(action, kOfxImageEffectActionDescribeInContext)) return describeCropInContext(effect);
    if (!std::strcmp(action, kOfxActionCreateInstance)) {
        double x = 0, y = 0;
        gParams->paramGetValue(param(effect, "origin"), &x, &y);
        // The status of the message is also the answer to the create action, so a message that
        // fails would fail the instance.
        return gMessages->message(effect, kOfxMessageLog, "", "origin %g,%g", x, y);
    }
    if (!std::strcmp(action, kOfxImageEffectActionGetRegionOfDefinition)) return cropRegion(effect, in, out);
    if (!std::strcmp(action, kOfxImageEffectActionRender)) return kOfxStatOK;
    return kOfxStatReplyDefault;
}

// The position in this table is the index OfxGetPlugin takes. The third record names another API
// and must be skipped, so the host cannot assume that each index is an image effect.
OfxPlugin gPlugins[] = {
    {kOfxImageEffectPluginApi, 1, "com.quorvista.test.Copy", 1, 2, setHost, copyEntry},
    {kOfxImageEffectPluginApi, 1, "com.quorvista.test.FailingCreate", 1, 0, setHost, failingEntry},
    {"SomeOtherAPI", 1, "com.quorvista.test.Other", 1, 0, setHost, failingEntry},
    {kOfxImageEffectPluginApi, 1, "com.quorvista.test.FailingContext", 1, 0, setHost, failingContextEntry},
    {kOfxImageEffectPluginApi, 1, "com.quorvista.test.Crop", 1, 0, setHost, cropEntry},
};
// Taken from the table itself, so a new record is counted without further changes.
constexpr int kPluginCount = int(sizeof gPlugins / sizeof gPlugins[0]);

}  // namespace

OfxExport int OfxGetNumberOfPlugins(void) { return kPluginCount; }

// An index outside the table, such as -1 or 5, gives null. The record is static storage of this
// binary, so the caller must not free it or use it after unloading the binary.
OfxExport OfxPlugin* OfxGetPlugin(int nth) {
    return nth >= 0 && nth < kPluginCount ? &gPlugins[nth] : nullptr;
}
