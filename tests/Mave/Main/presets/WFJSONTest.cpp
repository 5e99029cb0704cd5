/*
 * Checks the JSON reader and writer against small tables of text, then against each other. The
 * reader turns text into a tree of WFJSONNode and, on failure, gives a null node and a message;
 * the writer fills a BigString, returns a status and may set a message as well. A tree is held
 * through its root in a NodePtr, and nodes added to a list belong to that list from then on. A
 * last test covers BigString, the writer's output buffer, by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "Mave/Main/presets/WFJSONReader.h"
#include "Mave/Main/presets/WFJSONWriter.h"

namespace {

using NodePtr = std::unique_ptr<WFJSONNode>;

// The reader moves the cursor forward as it goes, so end shows where it stopped. That pointer
// leads into the caller's text and lasts no longer than the text does. A given error string is
// overwritten on success too, so it can be reused between calls.
NodePtr Decode(const char* text, std::string* error = nullptr, const char** end = nullptr) {
    RString message;
    const char* cursor = text;
    NodePtr node(WFJSONdecodeInt(cursor, message));
    if (error) *error = message.Text();
    if (end) *end = cursor;
    return node;
}

// Returns the text whatever the status, so that tests can see what was written before or despite
// an error.
std::string Encode(const WFJSONNode* node, std::string* error = nullptr, int* result = nullptr) {
    BigString out;
    RString message;
    const int r = WFJSONencode(node, out, message);
    if (error) *error = message.Text();
    if (result) *result = r;
    return out.Text();
}

// WFJSONEncodeStr rewrites the string in place and adds no surrounding quotes.
std::string Escaped(const char* text) {
    RString s(text);
    WFJSONEncodeStr(s);
    return s.Text();
}

TEST(WFJSONReader, ErrorMessages) {
    // Words are read whole before they are matched, so "nulls" fails instead of giving null and a
    // leftover s. A number needs a digit on at least one side of the point, and one after an
    // exponent sign.
    const struct {
        const char* text;
        const char* message;
    } kCases[] = {
        {"", "Ran off end of JSON file"},
        {"  \t\r\n", "Ran off end of JSON file"},
        {"[1, ", "Ran off end of JSON file"},
        {"[1", "Ran off end of JSON file"},
        {"{\"a\": 1", "Ran off end of JSON file"},
        {"{\"a\" 1}", "Missing colon in JSON file"},
        {"[1 2]", "Missing comma in JSON file"},
        {"{\"a\": 1 \"b\": 2}", "Missing comma in JSON file"},
        {"{a: 1}", "Missing quoted field name in JSON file"},
        {"{\"a\": 1, 2}", "Missing quoted field name in JSON file"},
        {"\"abc", "Unterminated string constant in JSON file"},
        {"\"abc\\", "Unterminated string constant in JSON file"},
        {"{\"ab", "Unterminated field name in JSON file"},
        {"#", "Bad character in JSON file"},
        {"[1, +2]", "Bad character in JSON file"},
        {"nul", "Bad identifier in JSON"},
        {"nulls", "Bad identifier in JSON"},
        {"-", "JSON Number with no digits"},
        {"-.e5", "JSON Number with no digits"},
        {"1e", "JSON Number with no exponent digits"},
        {"1E+x", "JSON Number with no exponent digits"},
        {"[[1], {\"a\": [tru]}]", "Bad identifier in JSON"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string error;
        // One error drops the whole tree: in the last case it sits three containers deep, yet the
        // parts already read aren't returned.
        EXPECT_EQ(Decode(c.text, &error), nullptr);
        EXPECT_EQ(error, c.message);
    }
}

TEST(WFJSONReader, LenientForms) {
    NodePtr array = Decode("[1, 2,]");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->kind, kWFJArray);
    // The trailing comma adds no empty third element.
    EXPECT_EQ(array->List()->Count(), 2);

    NodePtr object = Decode("{\"a\": 1,\n}");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->List()->Count(), 1);
    EXPECT_EQ(object->Member("a")->payload.number, 1);

    const struct {
        const char* text;
        uint32_t kind;
        // Words fill the number as well: 1 for true, 0 for false and null, so kind is needed to
        // tell null from false or zero.
        double number;
    } kScalars[] = {
        {"TRUE", kWFJBool, 1},       {"False", kWFJBool, 0}, {"Null", kWFJNull, 0},
        {"-.5", kWFJNumber, -0.5},   {"5.", kWFJNumber, 5},  {"1.5e2", kWFJNumber, 150},
        {"-2E-1", kWFJNumber, -0.2},
    };
    for (const auto& c : kScalars) {
        SCOPED_TRACE(c.text);
        NodePtr node = Decode(c.text);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->kind, c.kind);
        // An exact comparison: the reader must reach the same double as the compiler does for a
        // literal such as -0.2.
        EXPECT_EQ(node->payload.number, c.number);
    }
}

TEST(WFJSONReader, CursorStopsAfterValue) {
    const char* end = nullptr;
    NodePtr node = Decode("  12.5x, rest", nullptr, &end);
    // Text after the value isn't an error at this level; a caller that wants nothing more has to
    // look at the cursor.
    ASSERT_TRUE(node);
    EXPECT_EQ(node->payload.number, 12.5);
    EXPECT_STREQ(end, "x, rest");
    // A hexadecimal-looking tail is not part of the number.
    node = Decode("0x10", nullptr, &end);
    EXPECT_EQ(node->payload.number, 0);
    // The C function strtod would take 0x10 as 16 and use up all four characters, so the extent of
    // the number has to be settled without it.
    EXPECT_STREQ(end, "x10");
}

TEST(WFJSONReader, StringEscapes) {
    const struct {
        const char* text;
        const char* bytes;
    } kCases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83dabc\"",
         "\xED\xA0\xBD"
         "abc"},
        {"\"\\ud83d\\u0041\"",
         "\xED\xA0\xBD"
         "A"},
        {"\"a\\\"b\\\\c\\/d\"", "a\"b\\c\\/d"},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"x\\u0000y\"", "xy"},
        {"\"\\u41z\"", "Az"},
        {"\"raw \x01 \xC3\xA9 \xFF\"", "raw \x01 \xC3\xA9 \xFF"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        NodePtr node = Decode(c.text);
        ASSERT_TRUE(node);
        ASSERT_EQ(node->kind, kWFJString);
        EXPECT_STREQ(node->payload.text, c.bytes);
    }
    // Field names are unescaped like values, and a repeated name is kept as a second entry, not
    // merged.
    NodePtr object = Decode("{\"caf\\u00e9\": 1, \"caf\\u00e9\": 2}");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->List()->Count(), 2);
    EXPECT_EQ(object->Member("caf\xC3\xA9")->payload.number, 1);  // the first of a name
}

TEST(WFJSONReader, CodePointDigits) {
    const struct {
        const char* text;
        int codepoint;
        const char* rest;
    } kCases[] = {
        {"00e9tail", 0xE9, "tail"},
        {"12", 0x12, ""},
        {"zz", 0, "zz"},
        {"D83D\\uDE00!", 0x1F600, "!"},
        {"D83D\\u0041", 0xD83D, "\\u0041"},
        {"DC00", 0xDC00, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        EXPECT_EQ(WFJGetCodePoint(cursor), c.codepoint);
        EXPECT_STREQ(cursor, c.rest);
    }
}

TEST(WFJSONReader, NestingLimitFailsCleanly) {
    const std::string deepest = std::string(kWFJMaxDepth, '[') + std::string(kWFJMaxDepth, ']');
    // The limit itself is still allowed; one level more is refused.
    EXPECT_TRUE(Decode(deepest.c_str()));

    std::string error;
    const std::string tooDeep = std::string(kWFJMaxDepth + 1, '[') + std::string(kWFJMaxDepth + 1, ']');
    EXPECT_EQ(Decode(tooDeep.c_str(), &error), nullptr);
    EXPECT_EQ(error, "JSON nested too deeply");

    // Far past the limit (a hostile file) still fails without exhausting the stack.
    std::string hostile;
    // These objects are never closed, so getting the depth message rather than the one for running
    // off the end shows that reading stops at the limit. It also shows that objects count towards
    // the depth as arrays do.
    for (int i = 0; i < 200000; ++i) hostile += "{\"a\":";
    EXPECT_EQ(Decode(hostile.c_str(), &error), nullptr);
    EXPECT_EQ(error, "JSON nested too deeply");
}

TEST(WFJSONWriter, EscapesStrings) {
    EXPECT_EQ(Escaped("q\"b\\t\t"), "q\\\"b\\\\t\\t");
    EXPECT_EQ(Escaped("caf\xC3\xA9"), "caf\\u00E9");
    // Newline, return and tab have short forms, while backspace is written as a four-digit escape,
    // although the reader accepts \b too.
    EXPECT_EQ(Escaped("\n\r\b\x1F"), "\\n\\r\\u0008\\u001F");
    // Characters above 0xFFFF are split in two: 0x1F600 - 0x10000 = 0xF600, whose upper bits 0x3D
    // give D83D and lower bits 0x200 give DE00.
    EXPECT_EQ(Escaped("\xF0\x9F\x98\x80"), "\\uD83D\\uDE00");
    EXPECT_EQ(Escaped("a\xFF\xC3z"), "a\xFF\xC3z");  // invalid bytes are copied
    EXPECT_EQ(Escaped("/"), "/");
}

TEST(WFJSONWriter, Numbers) {
    // Whole numbers are written without point or exponent, and the fractions here are rounded to
    // at most eight places with trailing zeros dropped. JSON has no NaN, so it becomes null.
    // Infinity becomes 1e999, which is valid JSON and overflows back to infinity when read.
    const struct {
        double value;
        const char* text;
    } kCases[] = {
        {3.0, "3\n"},
        {1e21, "1000000000000000000000\n"},
        {2.5, "2.5\n"},
        {1.0 / 3.0, "0.33333333\n"},
        {1.8125, "1.8125\n"},
        {0.123456789, "0.12345679\n"},
        {-7, "-7\n"},
        {std::numeric_limits<double>::quiet_NaN(), "null\n"},
        {std::numeric_limits<double>::infinity(), "1e999\n"},
        {-std::numeric_limits<double>::infinity(), "-1e999\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        NodePtr node(WFJNewNumber(c.value));
        EXPECT_EQ(Encode(node.get()), c.text);
    }
}

TEST(WFJSONWriter, WhatItWritesReadsBack) {
    NodePtr array(WFJNewArray());
    const double kValues[] = {std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              1e300,
                              -0.0,
                              1e-300};
    // Array elements have no name, hence the null; the list takes over the new node.
    for (double v : kValues) array->List()->AddToList(nullptr, WFJNewNumber(v));
    array->List()->AddToList(nullptr, WFJNewString("\x01\"\\\xC3\xA9\xF0\x9F\x98\x80\xFF"));

    const std::string text = Encode(array.get());
    // Stops at the first quote because the string after it holds an invalid byte, which the writer
    // copies as it is.
    for (unsigned char c : text.substr(0, text.find('"'))) EXPECT_LT(c, 128);
    std::string error;
    NodePtr back = Decode(text.c_str(), &error);
    ASSERT_TRUE(back) << error << "\n" << text;
    const WFJList& list = *back->List();
    ASSERT_EQ(list.Count(), 7);
    EXPECT_EQ(list.nodes[0]->payload.number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(list.nodes[1]->payload.number, -std::numeric_limits<double>::infinity());
    // NaN is the one value here that changes kind on the way, so readers of numeric lists must be
    // ready for null.
    EXPECT_EQ(list.nodes[2]->kind, kWFJNull);
    EXPECT_EQ(list.nodes[3]->payload.number, 1e300);
    EXPECT_EQ(list.nodes[5]->payload.number, 1e-300);
    EXPECT_STREQ(list.nodes[6]->payload.text, "\x01\"\\\xC3\xA9\xF0\x9F\x98\x80\xFF");
}

TEST(WFJSONWriter, Layout) {
    NodePtr root(WFJNewObject());
    WFJList& members = *root->List();
    members.AddToList("name", WFJNewString("x"));
    // An empty name is replaced by one made from the position, counted from 1, so this second
    // member appears as element2.
    members.AddToList("", WFJNewBool(true));
    NodePtr sixteen(WFJNewArray());
    for (int i = 0; i < 16; ++i) sixteen->List()->AddToList(nullptr, WFJNewNumber(i));
    // release() hands the node to the list; if the NodePtr kept it, it would be deleted twice.
    members.AddToList("line", sixteen.release());
    // Three elements would fit on one line, but this array mixes kinds, so it is broken up. The
    // empty array and object inside it stay on one line.
    NodePtr mixed(WFJNewArray());
    mixed->List()->AddToList(nullptr, WFJNewNumber(1));
    mixed->List()->AddToList(nullptr, WFJNewString("s"));
    NodePtr inner(WFJNewObject());
    inner->List()->AddToList("e", WFJNewArray());
    inner->List()->AddToList("o", WFJNewObject());
    mixed->List()->AddToList(nullptr, inner.release());
    members.AddToList("mixed", mixed.release());
    members.AddToList("none", new WFJSONNode(kWFJNull));

    EXPECT_EQ(Encode(root.get()),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"element2\": true,\n"
              "  \"line\": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],\n"
              "  \"mixed\": [\n"
              "    1,\n"
              "    \"s\",\n"
              "    {\n"
              "      \"e\": [],\n"
              "      \"o\": {}\n"
              "    }\n"
              "  ],\n"
              "  \"none\": null\n"
              "}\n");

    // Sixteen numbers fit on one line above; the seventeenth switches the array to one element per
    // line.
    NodePtr seventeen(WFJNewArray());
    for (int i = 0; i < 17; ++i) seventeen->List()->AddToList(nullptr, WFJNewNumber(i));
    const std::string text = Encode(seventeen.get());
    EXPECT_EQ(text.substr(0, 8), "[\n  0,\n ");
    EXPECT_EQ(text.substr(text.size() - 7), "  16\n]\n");
}

TEST(WFJSONWriter, UnknownKind) {
    std::string error;
    int result = 0;
    WFJSONNode bad(9);
    // An unknown root leaves the output wholly empty, without even the final newline, and returns
    // -1.
    EXPECT_EQ(Encode(&bad, &error, &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, "Unknown object type in WFJSONwrite");

    NodePtr array(WFJNewArray());
    array->List()->AddToList(nullptr, new WFJSONNode(9));
    array->List()->AddToList(nullptr, WFJNewString("a"));
    // Inside an array the unknown node leaves an empty slot and writing goes on, so the text isn't
    // valid JSON although the status is 1. Just the message tells, so callers must look at it as
    // well.
    EXPECT_EQ(Encode(array.get(), &error, &result), "[\n  ,\n  \"a\"\n]\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(error, "Unknown object type in WFJSONwrite");

    // A null pointer is written as the value null and counts as success.
    EXPECT_EQ(Encode(nullptr, &error, &result), "null\n");
    EXPECT_EQ(result, 1);
}

TEST(BigString, GrowsByDoubling) {
    BigString text;
    const std::string block(999, 'x');
    text.Append(block.c_str());
    text.Append("y");
    // The explicit length copies just the first ten characters of the block. The appends reach
    // 999, then 1000, then 1010 characters, and earlier text must survive each growth.
    text.Append(block.c_str(), 10);
    EXPECT_EQ(text.Length(), 1010u);
    EXPECT_EQ(std::string(text.Text()), block + "y" + block.substr(0, 10));
}

}  // namespace
