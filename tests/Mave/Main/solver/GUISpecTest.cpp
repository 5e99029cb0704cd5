/*
 * Checks how GUISpec turns the text fields of a GUITxSpec into usable settings. ParseChoice splits
 * a text at the bars into parallel lists of values and labels, which grow from call to call until
 * ClearChoices. LoadFrom copies the names and numbers, then uses the kind to decide whether the
 * range text is a row of numbers, an integer default, a choice list or plain text to be left
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Mave/Main/solver/GUISpec.h"

namespace {

using Choices = std::vector<std::pair<int, std::string>>;

// Pairs the two parallel lists by index, after checking that they have kept the same length.
Choices ChoicesOf(const GUISpec& spec) {
    Choices out;
    EXPECT_EQ(spec.choiceValues.count, spec.choiceLabels.count);
    for (int i = 0; i < spec.choiceLabels.count; ++i)
        out.emplace_back(spec.choiceValues[i], spec.choiceLabels[i]);
    return out;
}

GUITxSpec Description(int kind, const char* rangeText, const char* defaultText = nullptr) {
    return {7, kind, {11, 12}, 256 + 5, 13, "Name", "aux1", rangeText, defaultText, "aux2", "aux3"};
}

}  // namespace

TEST(GUISpec, ParsesChoiceTexts) {
    // A leading number before an equals sign sets the value, and entries without one continue from
    // the previous value plus one: 5, then 6; -1, then 0. If no number leads, the equals sign
    // belongs to the label, and after the first one that counts, later ones do too.
    const struct {
        // An empty entry between bars is kept, but nothing follows a final bar, so "a|" gives one
        // entry. A number too large for int is held at 2147483647, and the next entry wraps to the
        // lowest int.
        const char* text;
        Choices expected;
    } kCases[] = {
        {"Off|On", {{0, "Off"}, {1, "On"}}},
        {"5=Five|Six|-1=Minus|Zero", {{5, "Five"}, {6, "Six"}, {-1, "Minus"}, {0, "Zero"}}},
        {"a=b|c", {{0, "a=b"}, {1, "c"}}},
        {"=x", {{0, "=x"}}},
        {"3x=Three", {{3, "Three"}}},
        {"2=a=b", {{2, "a=b"}}},
        {"a||b", {{0, "a"}, {1, ""}, {2, "b"}}},
        {"a|", {{0, "a"}}},
        {"|", {{0, ""}}},
        {"", {}},
        {"99999999999=Big|Next", {{2147483647, "Big"}, {-2147483647 - 1, "Next"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        GUISpec spec;
        spec.ParseChoice(c.text);
        EXPECT_EQ(ChoicesOf(spec), c.expected);
    }
}

TEST(GUISpec, ChoicesAppendUntilCleared) {
    GUISpec spec;
    spec.ParseChoice("Off|On");
    // Numbering restarts at 0 with each call, so values may repeat across appended texts; a null
    // text adds nothing.
    spec.ParseChoice("Auto");
    spec.ParseChoice(nullptr);
    EXPECT_EQ(ChoicesOf(spec), (Choices{{0, "Off"}, {1, "On"}, {0, "Auto"}}));

    // Clearing resets the counts but keeps the storage for reuse.
    const int capacity = spec.choiceLabels.capacity;
    spec.ClearChoices();
    EXPECT_EQ(spec.choiceLabels.count, 0);
    EXPECT_EQ(spec.choiceValues.count, 0);
    EXPECT_EQ(spec.choiceLabels.capacity, capacity);
    spec.ParseChoice("x|y");
    EXPECT_EQ(ChoicesOf(spec), (Choices{{0, "x"}, {1, "y"}}));
}

TEST(GUISpec, LoadsNumericKinds) {
    const double pi = 3.14159265358979323846;
    // In the angle kind the first three range numbers and the default go from degrees to radians,
    // 360 becoming 2 pi, but the fourth and fifth stay as given. Numbers missing from the text
    // keep the values 0, 0, 1, 1 and 3, and a default text that holds no number gives 0.
    const struct {
        const char* name;
        int kind;
        const char* rangeText;
        const char* defaultText;
        int numSubtype;
        double range1, range2, range3, range4;
        int rangeInt;
        double defaultValue;
    } kCases[] = {
        {"angle in degrees", 6, "0 360 90 5 1", "45", 4, 0, 2 * pi, pi / 2, 5, 1, pi / 4},
        {"kind 2 drops the int", 2, "0 10 1 1 4", "2.5", 1, 0, 10, 1, 1, 0, 2.5},
        {"kind 3 keeps the int", 3, "-1 1 0.5 -2 7", "0.25", 0, -1, 1, 0.5, -2, 7, 0.25},
        {"kind 4 drops the int", 4, "1 2 3 4 5", "", 2, 1, 2, 3, 4, 0, 0},
        {"two numbers leave the rest", 5, "1 2", "x", 3, 1, 2, 1, 1, 3, 0},
        {"no range text", 5, nullptr, nullptr, 3, 0, 0, 1, 1, 3, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        GUISpec spec;
        spec.LoadFrom(Description(c.kind, c.rangeText, c.defaultText), nullptr);
        EXPECT_EQ(spec.numSubtype, c.numSubtype);
        EXPECT_NEAR(spec.range1, c.range1, 1e-12);
        EXPECT_NEAR(spec.range2, c.range2, 1e-12);
        EXPECT_NEAR(spec.range3, c.range3, 1e-12);
        EXPECT_NEAR(spec.range4, c.range4, 1e-12);
        EXPECT_EQ(spec.rangeInt, c.rangeInt);
        EXPECT_NEAR(spec.defaultValue, c.defaultValue, 1e-12);
    }
}

TEST(GUISpec, LoadsTextsIntegerDefaultsAndChoices) {
    GUITxSpec second = Description(1, nullptr);
    GUISpec spec;
    // With kind 8 the range text supplies the default value and is not read as a range, so
    // rangeInt keeps its 3. The second description is held by pointer and must outlive its use
    // through the spec.
    spec.LoadFrom(Description(8, "7"), &second);
    EXPECT_EQ(spec.defaultValue, 7);
    EXPECT_EQ(spec.tag, 7);
    EXPECT_EQ(spec.kind, 8);
    EXPECT_STREQ(spec.name.Text(), "Name");
    EXPECT_STREQ(spec.auxText1.Text(), "aux1");
    EXPECT_STREQ(spec.auxText2.Text(), "aux2");
    EXPECT_STREQ(spec.auxText3.Text(), "aux3");
    EXPECT_STREQ(spec.rangeText.Text(), "7");
    EXPECT_EQ(spec.defaultText.Length(), 0);
    EXPECT_EQ(spec.extraCopy[0], 11);
    EXPECT_EQ(spec.extraCopy[1], 12);
    // 261 lies above 255, so this would fail if the copy were cut to a byte.
    EXPECT_EQ(spec.extraCopy[2], 261);
    EXPECT_EQ(spec.extraCopy[3], 13);
    EXPECT_EQ(spec.second, &second);
    EXPECT_EQ(spec.numSubtype, 0);
    EXPECT_EQ(spec.rangeInt, 3);

    GUISpec choice;
    choice.LoadFrom(Description(12, "Low|High"), nullptr);
    EXPECT_EQ(ChoicesOf(choice), (Choices{{0, "Low"}, {1, "High"}}));
    EXPECT_EQ(choice.defaultValue, 0);

    // Kind 1 leaves the range text unparsed, even though it looks like a list of numbers.
    GUISpec textOnly;
    textOnly.LoadFrom(Description(1, "1 2 3"), nullptr);
    EXPECT_EQ(textOnly.range1, 0);
    EXPECT_EQ(textOnly.choiceLabels.count, 0);
}
