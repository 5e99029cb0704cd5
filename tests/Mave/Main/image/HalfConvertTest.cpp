/*
 * Compares the F16C conversions between half and float with the portable ones and with Imath, over
 * all 65536 halves in one direction and a dense set of floats in the other. The fast functions are
 * called directly, so the fixture skips its tests on a processor without F16C. Further tests vary
 * count and destination alignment, and switch the feature bits under the dispatching functions.
 * Results are compared by their bits except where NaN payloads may differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HalfTestSupport.h"
#include "Mave/Main/image/HalfConvert.h"

namespace {

// A NaN stays a NaN of the same sign; everything else bit for bit.
void ExpectSameFloat(float got, float want) {
    // NaN payloads are left out of the comparison, but a lost sign still fails.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
        EXPECT_EQ(std::signbit(got), std::signbit(want));
    } else {
        EXPECT_EQ(FloatBits(got), FloatBits(want));
    }
}

// A skip in SetUp also prevents the test body from running, so the bodies may use the F16C
// functions without asking again.
class HalfConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!FeatureScope::HasF16c()) GTEST_SKIP() << "no F16C";
    }
};

TEST_F(HalfConvert, EveryHalfToFloatAgreesWithImath) {
    std::vector<half> halves(65536);
    for (int bits = 0; bits < 65536; ++bits) halves[bits] = HalfOfBits(bits);
    std::vector<float> fast(65536), portable(65536);
    FastConvertHalfToFloat(halves.data(), fast.data(), 65536);
    PortableConvertHalfToFloat(halves.data(), portable.data(), 65536);
    for (int bits = 0; bits < 65536; ++bits) {
        SCOPED_TRACE(bits);
        ExpectSameFloat(fast[bits], static_cast<float>(halves[bits]));
        ExpectSameFloat(portable[bits], static_cast<float>(halves[bits]));
    }
    // Fixed values that do not rely on Imath: one, the smallest subnormal and both infinities.
    EXPECT_EQ(fast[0x3C00], 1.0f);
    EXPECT_EQ(fast[0x0001], std::ldexp(1.0f, -24));
    EXPECT_EQ(fast[0x7C00], INFINITY);
    EXPECT_EQ(fast[0xFC00], -INFINITY);
}

// Every half, the midpoints between neighbours (ties) and the floats either side of them, both
// signs, and a sweep over all float exponents: the hardware and Imath round alike.
TEST_F(HalfConvert, FloatToHalfAgreesWithImathAtEveryRoundingEdge) {
    std::vector<float> floats;
    for (int bits = 0; bits < 0x7C00; ++bits) {
        // In the last round high is infinity, and so is middle. The real tie there, 65520, comes
        // from the list further down.
        const float low = HalfOfBits(bits), high = HalfOfBits(bits + 1);
        const float middle = low + (high - low) * 0.5f;  // exact: both neighbours lie within 11 bits
        for (float f : {low, std::nextafter(middle, 0.0f), middle, std::nextafter(middle, INFINITY)}) {
            floats.push_back(f);
            floats.push_back(-f);
        }
    }
    // The odd step also varies the low mantissa bits and gives roughly 2046 floats per exponent;
    // the loop ends before infinity.
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 4099) {
        floats.push_back(BitsFloat(bits));
        floats.push_back(-BitsFloat(bits));
    }
    // These six must stay last and in this order, as the checks below find them by their distance
    // from the end.
    for (float f : {65520.0f, 65519.0f, std::ldexp(1.0f, -25), 1.5f * std::ldexp(1.0f, -25), INFINITY, NAN})
        floats.push_back(f);

    const int count = static_cast<int>(floats.size());
    std::vector<half> fast(count), portable(count);
    FastConvertFloatToHalf(floats.data(), fast.data(), count);
    PortableConvertFloatToHalf(floats.data(), portable.data(), count);
    int differing = 0;
    for (int i = 0; i < count; ++i)
        if (!std::isnan(floats[i]) && fast[i].bits() != portable[i].bits()) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(fast[count - 1].isNan());
    EXPECT_TRUE(portable[count - 1].isNan());
    // 65520 is halfway between 65504 and 65536 and goes to infinity, 65519 falls back to 65504.
    // 2^-25 is half the smallest subnormal and ties to zero, while one and a half times that
    // rounds up to it.
    const uint16_t kWant[] = {0x7C00, 0x7BFF, 0x0000, 0x0001, 0x7C00};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fast[count - 6 + i].bits(), kWant[i]);
        EXPECT_EQ(portable[count - 6 + i].bits(), kWant[i]);
    }
}

// The aligned blocks and the single values before and after them give the same results at any
// destination alignment and count.
TEST_F(HalfConvert, BlocksDoNotChangeResults) {
    std::vector<half> halves(200);
    std::vector<float> floats(200);
    for (int i = 0; i < 200; ++i) {
        // These stay positive and finite, so a converted value cannot be mistaken for the -1 fill.
        halves[i] = HalfOfBits(0x3000 + 37 * i);
        floats[i] = 0.37f * i - 20.0f;
    }
    for (int offset = 0; offset < 9; ++offset) {
        // The counts lie on and around multiples of 8, 32 and 64, and 0 must write nothing.
        for (int count : {0, 1, 7, 8, 9, 31, 33, 63, 64, 65, 100, 130}) {
            SCOPED_TRACE(testing::Message() << offset << " " << count);
            std::vector<float> gotFloats(count + 16, -1.0f);
            std::vector<half> gotHalves(count + 16, half(-1.0f));
            FastConvertHalfToFloat(halves.data(), gotFloats.data() + offset, count);
            FastConvertFloatToHalf(floats.data(), gotHalves.data() + offset, count);
            // Runs on to the end of the vector, so at least 8 fill values after the output are
            // checked for overruns.
            for (int i = 0; i < count + 16 - offset; ++i) {
                const bool inside = i < count;
                EXPECT_EQ(gotFloats[offset + i], inside ? float(halves[i]) : -1.0f);
                EXPECT_EQ(gotHalves[offset + i].bits(), inside ? half(floats[i]).bits() : half(-1.0f).bits());
            }
        }
    }
}

TEST_F(HalfConvert, DispatchFollowsTheFeatureBits) {
    // One value that must round, one beyond the half range that becomes infinity, and one that is
    // exact.
    const float in[3] = {1.0f / 3, 70000.0f, -2.5f};
    for (bool f16c : {true, false}) {
        SCOPED_TRACE(f16c);
        // Lives for one pass, so the original bits are back before the next setting.
        FeatureScope features(f16c);
        half out[3];
        float back[3];
        ConvertFloatToHalf(in, out, 3);
        ConvertHalfToFloat(out, back, 3);
        EXPECT_EQ(back[0], float(half(1.0f / 3)));
        EXPECT_EQ(back[1], INFINITY);
        EXPECT_EQ(back[2], -2.5f);
    }
}

}  // namespace
