// The property suite's answers, through the table a plug-in fetches, and the host record itself.
#include <gtest/gtest.h>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Api/ofxProperty.h"
#include "Plugins/OpenFX/Host/HostSuites.h"

namespace ofxhost {
namespace {

// Drives property sets through the function table the host record hands out, as a plug-in would,
// and checks the status each call gives. suite fetches version 1 of that table and dereferences it
// without a check, so all the tests here rely on that fetch working. Two tests build their own
// PropertySet; the last uses the host's own set and hides a suite for a moment, which it must undo
// because the setting is kept outside the test.
const OfxPropertySuiteV1& suite() {
    OfxHost* host = HostRecord();
    return *static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1));
}

TEST(PropertySuite, TypesIndicesAndErrors) {
    const OfxPropertySuiteV1& s = suite();
    // With false, names that were not defined are refused; the next test passes true and can add
    // them.
    PropertySet set(false);
    set.defineInt("fixed", {1, 2});
    // The false leaves the length open, so this property can grow while "fixed" stays at two
    // values.
    set.defineString("list", {}, false);
    set.defineDouble("locked", {0.5}, true, Access::ReadOnly);
    const OfxPropertySetHandle h = set.handle();

    int i = 0;
    EXPECT_EQ(s.propGetInt(h, "fixed", 1, &i), kOfxStatOK);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(s.propGetInt(h, "fixed", 2, &i), kOfxStatErrBadIndex);
    EXPECT_EQ(s.propSetInt(h, "fixed", 2, 3), kOfxStatErrBadIndex);
    // A wrong type and a write to a read-only property both answer with ErrValue, while an unknown
    // name gives ErrUnknown.
    EXPECT_EQ(s.propSetDouble(h, "fixed", 0, 1.0), kOfxStatErrValue);
    EXPECT_EQ(s.propGetInt(h, "missing", 0, &i), kOfxStatErrUnknown);
    EXPECT_EQ(s.propSetInt(h, "missing", 0, 1), kOfxStatErrUnknown);
    EXPECT_EQ(s.propSetDouble(h, "locked", 0, 1.0), kOfxStatErrValue);
    EXPECT_EQ(s.propGetInt(nullptr, "fixed", 0, &i), kOfxStatErrBadHandle);
    // Readable memory that is not a property set: the host has to recognise its own handles, not
    // just test for null.
    int junk[8] = {};
    EXPECT_EQ(s.propGetInt(reinterpret_cast<OfxPropertySetHandle>(junk), "fixed", 0, &i),
              kOfxStatErrBadHandle);

    // Lists grow by appending only; strings are copied in.
    char text[] = "first";
    EXPECT_EQ(s.propSetString(h, "list", 0, text), kOfxStatOK);
    text[0] = 'X';
    // The list holds one value, so index 1 would append but index 2 would leave a hole.
    EXPECT_EQ(s.propSetString(h, "list", 2, "gap"), kOfxStatErrBadIndex);
    EXPECT_EQ(s.propSetString(h, "list", 1, "second"), kOfxStatOK);
    int count = 0;
    EXPECT_EQ(s.propGetDimension(h, "list", &count), kOfxStatOK);
    EXPECT_EQ(count, 2);
    char* values[2];
    EXPECT_EQ(s.propGetStringN(h, "list", 2, values), kOfxStatOK);
    EXPECT_STREQ(values[0], "first");
    EXPECT_STREQ(values[1], "second");
    EXPECT_EQ(s.propSetString(h, "list", 0, nullptr), kOfxStatErrValue);

    const int pair[2] = {7, 8};
    EXPECT_EQ(s.propSetIntN(h, "fixed", 2, pair), kOfxStatOK);
    // pair has only two ints, so the count has to be refused before the values are read.
    EXPECT_EQ(s.propSetIntN(h, "fixed", 3, pair), kOfxStatErrBadIndex);
    // Reset brings back the values given at definition, 1 and 2, in place of 7 and 8.
    EXPECT_EQ(s.propReset(h, "fixed"), kOfxStatOK);
    EXPECT_EQ(set.getInts("fixed"), (std::vector<int>{1, 2}));
}

TEST(PropertySuite, DescriptorsAcceptNewProperties) {
    const OfxPropertySuiteV1& s = suite();
    PropertySet set(true);
    EXPECT_EQ(s.propSetDouble(set.handle(), "Extra", 0, 2.5), kOfxStatOK);
    // A new property starts empty, so its first value must go to index 0.
    EXPECT_EQ(s.propSetDouble(set.handle(), "Other", 1, 2.5), kOfxStatErrBadIndex);
    double d = 0;
    EXPECT_EQ(s.propGetDouble(set.handle(), "Extra", 0, &d), kOfxStatOK);
    EXPECT_EQ(d, 2.5);
    int i;
    // The first write fixed the type as double.
    EXPECT_EQ(s.propGetInt(set.handle(), "Extra", 0, &i), kOfxStatErrValue);
}

TEST(HostRecord, FetchSuiteAndHostProperties) {
    OfxHost* host = HostRecord();
    EXPECT_EQ(host->fetchSuite(host->host, kOfxPropertySuite, 1),
              host->fetchSuite(host->host, kOfxPropertySuite, 1));
    // A version the host does not have gives null, not the nearest one it has.
    EXPECT_EQ(host->fetchSuite(host->host, kOfxPropertySuite, 2), nullptr);
    EXPECT_EQ(host->fetchSuite(host->host, "OfxNoSuchSuite", 1), nullptr);
    EXPECT_EQ(host->fetchSuite(nullptr, kOfxPropertySuite, 1), nullptr);
    for (const char* name : {kOfxImageEffectSuite, kOfxParameterSuite, kOfxMultiThreadSuite,
                             "OfxMessageSuite", "OfxMemorySuite", "OfxProgressSuite", "OfxTimeLineSuite"})
        EXPECT_NE(host->fetchSuite(host->host, name, 1), nullptr) << name;
    EXPECT_NE(host->fetchSuite(host->host, "OfxMessageSuite", 2), nullptr);
    EXPECT_NE(host->fetchSuite(host->host, "OfxProgressSuite", 2), nullptr);
    HideSuite(kOfxMultiThreadSuite, true);
    EXPECT_EQ(host->fetchSuite(host->host, kOfxMultiThreadSuite, 1), nullptr);
    // Put back at once, since later fetches in the same process would otherwise get null.
    HideSuite(kOfxMultiThreadSuite, false);

    const OfxPropertySuiteV1& s = suite();
    char* value = nullptr;
    // The host handle is itself a property set, so the ordinary getters work on it.
    ASSERT_EQ(s.propGetString(host->host, kOfxImageEffectHostPropNativeOrigin, 0, &value), kOfxStatOK);
    EXPECT_STREQ(value, "kOfxImageEffectHostPropNativeOriginBottomLeft");
    int count = 0;
    s.propGetDimension(host->host, kOfxImageEffectPropSupportedPixelDepths, &count);
    EXPECT_EQ(count, 4);
    // The host's description cannot be changed by a plug-in; the answer is the same as for
    // "locked" above.
    EXPECT_EQ(s.propSetInt(host->host, kOfxImageEffectPropSupportsTiles, 0, 0), kOfxStatErrValue);
}

}  // namespace
}  // namespace ofxhost
