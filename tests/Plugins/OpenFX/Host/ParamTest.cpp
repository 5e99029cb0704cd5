// Parameter values and keys: interpolation, derivatives, integrals, key queries, range handling and
// the text forms.
#include <gtest/gtest.h>

#include <cmath>

#include "Plugins/OpenFX/Host/Param.h"
#include "Plugins/OpenFX/Host/ParamText.h"

namespace ofxhost {
namespace {

// Checks keyed parameters against values worked out by hand: interpolation, slope and area between
// keys, key lookup and deletion, then how values are clamped or refused and how numbers turn into
// text. Each test builds its own Param objects, so none depends on another. num wraps plain
// numbers as a ParamValue with empty text.
ParamValue num(std::vector<double> numbers) { return {std::move(numbers), ""}; }

TEST(Param, InterpolatesBetweenKeysByKind) {
    Param d(ParamKind::Double, "d", nullptr), i(ParamKind::Integer, "i", nullptr),
        c(ParamKind::Choice, "c", nullptr);
    // normalise refuses a choice past the last option, so three options are needed for the key
    // value 2 to be valid.
    for (int k = 0; k < 3; ++k) c.props().setString(kOfxParamPropChoiceOption, k, "option");
    for (Param* p : {&d, &i, &c}) {
        ASSERT_TRUE(p->setKey(10, num({0})));
        ASSERT_TRUE(p->setKey(20, num({2})));
    }
    // 12.5 is a quarter of the way from 10 to 20, so the double is 0 + 2 * 0.25 = 0.5. The integer
    // rounds that to 1, and the choice holds the earlier key until the next one is reached.
    const struct {
        double time, d, i, c;
    } kCases[] = {{0, 0, 0, 0},      {10, 0, 0, 0}, {12.5, 0.5, 1, 0},
                  {17.5, 1.5, 2, 0}, {20, 2, 2, 2}, {99, 2, 2, 2}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.time);
        EXPECT_EQ(d.valueAt(k.time).numbers[0], k.d);
        EXPECT_EQ(i.valueAt(k.time).numbers[0], k.i);
        EXPECT_EQ(c.valueAt(k.time).numbers[0], k.c);
    }
    EXPECT_EQ(d.props().getInt(kOfxParamPropIsAnimating), 1);
}

TEST(Param, DerivativeIntegralAndKeys) {
    Param p(ParamKind::Double2D, "p", nullptr);
    p.setKey(0, num({0, 4}));
    p.setKey(2, num({4, 4}));
    p.setKey(4, num({4, 0}));
    // The slope is taken per component: (4 - 0) / 2 = 2 and (4 - 4) / 2 = 0.
    EXPECT_EQ(p.derivativeAt(1).numbers, (std::vector<double>{2, 0}));
    EXPECT_EQ(p.derivativeAt(3).numbers, (std::vector<double>{0, -2}));
    EXPECT_EQ(p.derivativeAt(9).numbers, (std::vector<double>{0, 0}));
    // Constant before the first key and after the last.
    EXPECT_EQ(p.integral(-1, 5).numbers, (std::vector<double>{0 + 4 + 8 + 4, 4 + 8 + 4 + 0}));
    // Swapping the limits negates the area.
    EXPECT_EQ(p.integral(5, -1).numbers, (std::vector<double>{-16, -16}));

    int index = -1;
    EXPECT_TRUE(p.keyIndex(2, 0, &index));
    EXPECT_EQ(index, 1);
    // The second argument picks the direction: 0 wants a key at exactly that time, -1 the nearest
    // before it and 1 the nearest after it.
    EXPECT_TRUE(p.keyIndex(2, -1, &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(p.keyIndex(2, 1, &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(p.keyIndex(0, -1, &index));
    EXPECT_FALSE(p.keyIndex(1, 0, &index));
    double time;
    EXPECT_TRUE(p.keyTime(2, &time));
    EXPECT_EQ(time, 4);
    EXPECT_FALSE(p.keyTime(3, &time));

    // deleteKey takes a time, not an index: no key lies at time 1, although a key with index 1
    // exists.
    EXPECT_FALSE(p.deleteKey(1));
    EXPECT_TRUE(p.deleteKey(4));
    // The value at the given time stays as the constant: halfway from (0, 4) to (4, 4) is (2, 4).
    p.deleteAllKeys(1);
    EXPECT_EQ(p.numKeys(), 0u);
    EXPECT_EQ(p.valueAt(100).numbers, (std::vector<double>{2, 4}));
    EXPECT_EQ(p.props().getInt(kOfxParamPropIsAnimating), 0);
}

TEST(Param, NormaliseClampsAndRefuses) {
    Param p(ParamKind::Integer2D, "p", nullptr);
    p.props().defineInt(kOfxParamPropMin, {0, 0});
    p.props().defineInt(kOfxParamPropMax, {10, 5});
    ParamValue v = num({-3, 9});
    ASSERT_EQ(p.normalise(&v), kOfxStatOK);
    // Each component has its own range: 9 is cut to 5, not 10.
    EXPECT_EQ(v.numbers, (std::vector<double>{0, 5}));
    for (ParamValue bad : {num({1}), num({1.5, 2}), num({NAN, 1})})
        EXPECT_EQ(p.normalise(&bad), kOfxStatErrValue);

    Param b(ParamKind::Boolean, "b", nullptr);
    v = num({7});
    ASSERT_EQ(b.normalise(&v), kOfxStatOK);
    EXPECT_EQ(v.numbers[0], 1);
    Param c(ParamKind::Choice, "c", nullptr);
    c.props().setString(kOfxParamPropChoiceOption, 0, "only");
    // With one option only index 0 is valid, and a choice is refused rather than clamped.
    v = num({1});
    EXPECT_EQ(c.normalise(&v), kOfxStatErrValue);

    Param s(ParamKind::String, "s", nullptr);
    s.props().setInt(kOfxParamPropAnimates, 0, 0);
    EXPECT_FALSE(s.setKey(1, {{}, "x"}));
}

TEST(ParamText, NumbersReadBackExactly) {
    for (double x : {0.1, 1.0 / 3.0, -2.5e-300, 1e21, 123456789.0})
        EXPECT_EQ(std::strtod(FormatNumber(x).c_str(), nullptr), x) << FormatNumber(x);
    EXPECT_EQ(FormatNumber(0.5), "0.5");
}

}  // namespace
}  // namespace ofxhost
