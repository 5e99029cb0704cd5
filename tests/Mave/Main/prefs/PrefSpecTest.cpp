/*
 * Holds the preference table prefspec, which describes the editor's rows, against the stored
 * defaults in prefDefaults and the added numbers that have no row. The preference number links the
 * two sides: RowOf finds the row and FindPrefDefault the stored value. Split, OptionValues and
 * DisplayScale decode the range text, whose meaning depends on the row's kind, so that a shown
 * default can be compared with the stored one. Counts, order and exact texts are written out as
 * literals, so editing a preference often needs a matching edit here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/prefs/PrefSpec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Finds a row by preference number, or returns null if the table has none. It suits numbers from 0
// up: headings and buttons share -1, so a search for that would stop at the first of them.
const PrefSpecRow* RowOf(int number) {
    for (const PrefSpecRow& row : prefspec)
        if (row.number == number) return &row;
    return nullptr;
}

// Empty parts between separators are kept, but a separator at the very end adds none: "a||b" gives
// three parts and "a|b|" gives two. An empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// Stored values of a choice's options: "N=text" stores N, otherwise the previous value plus one.
std::vector<long> OptionValues(const std::string& range) {
    // For "3=Float RGB|Float RGB+nonPMA|Float RGB+PMA" the result is 3, 4, 5, and for
    // "None|IFL/Red/etc|All" it is 0, 1, 2.
    std::vector<long> values;
    for (const std::string& option : Split(range, '|')) {
        char* end = nullptr;
        long value = std::strtol(option.c_str(), &end, 10);
        // A number counts only when digits were read and an equals sign follows directly, so a
        // label that merely begins with a digit still gets the next value in sequence.
        if (end != option.c_str() && *end == '=')
            values.push_back(value);
        else
            values.push_back(values.empty() ? 0 : values.back() + 1);
    }
    return values;
}

// The display scale of a real row: the fourth number of its range, 1 when absent.
double DisplayScale(const char* range) {
    // The numbers must be separated by single spaces, since a doubled space would make an empty
    // part and push the scale out of fourth place. "0 100 0.05" has three parts, so its scale is
    // 1.
    std::vector<std::string> parts = Split(range, ' ');
    return parts.size() > 3 ? std::strtod(parts[3].c_str(), nullptr) : 1;
}

}  // namespace

TEST(PrefSpec, RowKindsAndFixedFields) {
    // The counts add up to 428 rows. Taking away 30 headings and 5 buttons leaves the 393 numbers
    // checked at the end. Comparing whole maps also catches a kind that is not listed here.
    const std::map<int, int> kExpectedKinds = {
        {kPrefText, 16},  {kPrefInteger, 88}, {kPrefReal, 97},   {kPrefAngle, 3},     {kPrefCheckbox, 132},
        {kPrefButton, 5}, {kPrefHeading, 30}, {kPrefChoice, 50}, {kPrefModelName, 2}, {kPrefCompression, 5}};
    std::map<int, int> kinds;
    std::set<int> numbers;
    for (const PrefSpecRow& row : prefspec) {
        SCOPED_TRACE(row.label);
        ++kinds[row.kind];
        // These fields hold the same constants in each row, so an initializer that shifts the
        // fields by one is likely to show here.
        EXPECT_EQ(row.reserved, 0);
        EXPECT_EQ(row.unused[0], -1);
        EXPECT_EQ(row.unused[1], -1);
        EXPECT_EQ(row.unused[2], -1);
        // Stops the test before the strcmp and strlen calls below, which need non-null texts. A
        // text that does not apply is empty, not null.
        ASSERT_TRUE(row.key && row.label && row.range && row.defaultText && row.help && row.section);
        EXPECT_STRNE(row.help, "");
        if (row.kind == kPrefHeading || row.kind == kPrefButton) {
            EXPECT_EQ(row.number, -1);
        } else {
            EXPECT_GE(row.number, 0);
            // Numbers from 522 up belong to prefSecureNumbers, which has no rows in this table.
            EXPECT_LE(row.number, 521);
            EXPECT_TRUE(numbers.insert(row.number).second) << "repeated number " << row.number;
        }
        if (row.kind == kPrefHeading) {
            EXPECT_STREQ(row.key, "");
        }
        // These kinds have no use for a range. A button does: its range holds the action digit
        // that the section test compares.
        if (row.kind == kPrefText || row.kind == kPrefCheckbox || row.kind == kPrefHeading) {
            EXPECT_STREQ(row.range, "");
        }
        if (row.kind == kPrefModelName) {
            EXPECT_TRUE(!std::strcmp(row.range, "1") || !std::strcmp(row.range, "2"));
        }
        // The range is a single digit from 5 to 9 here, not a pair of limits.
        if (row.kind == kPrefCompression) {
            EXPECT_TRUE(std::strlen(row.range) == 1 && row.range[0] >= '5' && row.range[0] <= '9');
            EXPECT_STREQ(row.defaultText, "none");
        }
    }
    EXPECT_EQ(kinds, kExpectedKinds);
    EXPECT_EQ(numbers.size(), 393u);
}

TEST(PrefSpec, SectionBlocksHeadingsAndButtons) {
    // Blocks stand in table order with their count of numbered rows. The counts sum to 393, the
    // total of the kind test, so moving a row between sections changes two entries.
    const struct {
        const char* section;
        int numbered;
    } kBlocks[] = {{"Appearance", 25},
                   {"Undo/Redo", 13},
                   {"User Interface", 55},
                   {"Mouse/Tablet", 4},
                   {"Perspective", 54},
                   {"Image Input", 40},
                   {"ARRIRAW", 4},
                   {"Blackmagic RAW", 4},
                   {"RED RAW", 10},
                   {"Meshes", 13},
                   {"Tracking", 15},
                   {"Neural Supervised", 4},
                   {"Auto-Tracking", 8},
                   {"Planar Tracking", 15},
                   {"RazA Tracking", 8},
                   {"SimulTrack", 8},
                   {"Solver", 33},
                   {"Tracker Cleanup", 7},
                   {"Fine-tune Trackers", 6},
                   {"File New", 1},
                   {"File Open", 7},
                   {"File Save", 10},
                   {"File Export", 5},
                   {"Image Output", 18},
                   {"Ambrena", 3},
                   {"System", 15},
                   {"ML", 1},
                   {"macOS-Specific", 4},
                   {"GPU", 3}};
    // There are 30 headings for 29 blocks, because Perspective has a second one inside its block.
    // Spaces and asterisks are compared too.
    const char* const kHeadings[] = {" *** APPEARANCE *** ",
                                     " *** UNDO/REDO *** ",
                                     " *** USER INTERFACE *** ",
                                     " *** MOUSE/TABLET *** ",
                                     " *** PERSPECTIVE *** ",
                                     "Use Perspective Settings for these:",
                                     " *** IMAGE INPUT *** ",
                                     " *** ARRIRAW *** ",
                                     " *** BLACKMAGIC RAW *** ",
                                     " *** RED RAW *** ",
                                     " *** MESHES *** ",
                                     " *** TRACKING *** ",
                                     " *** NEURAL SUPERVISED *** ",
                                     " *** AUTO TRACKING *** ",
                                     " *** PLANAR TRACKING *** ",
                                     " *** RAZA TRACKING *** ",
                                     " *** SIMULTRACK *** ",
                                     " *** SOLVER *** ",
                                     " *** TRACKER CLEANUP *** ",
                                     " *** FINE-TUNE TRACKERS *** ",
                                     " *** FILE NEW *** ",
                                     " *** FILE OPEN *** ",
                                     " *** FILE SAVE *** ",
                                     " *** FILE EXPORT *** ",
                                     " *** IMAGE OUTPUT *** ",
                                     " *** AMBRENA *** ",
                                     " *** SYSTEM *** ",
                                     " *** ML *** ",
                                     " *** MACOS-Specific *** ",
                                     " *** GPU *** "};
    // The order follows the table, so the Solver button comes before the four in File Open. The
    // action is the text in the row's range field.
    const struct {
        const char* key;
        const char* label;
        const char* action;
        const char* section;
    } kButtons[] = {{"solvercalib", "Solver Calibration", "4", "Solver"},
                    {"setAsPrefs", "Set Scene as Preferences", "0", "File Open"},
                    {"placeAsPrefs", "Placements as Preferences", "3", "File Open"},
                    {"removePrefs", "Remove these preferences", "1", "File Open"},
                    {"setToPrefs", "Set Scene TO Preferences", "2", "File Open"}};

    std::vector<std::string> blocks;
    std::vector<int> numbered;
    std::vector<std::string> headings;
    int buttons = 0;
    for (int i = 0; i < kPrefSpecRows; ++i) {
        const PrefSpecRow& row = prefspec[i];
        // A new block starts wherever the section text changes. A section split by rows of another
        // would therefore appear twice and fail the comparison with kBlocks.
        if (blocks.empty() || blocks.back() != row.section) {
            EXPECT_EQ(row.kind, kPrefHeading) << "block " << row.section << " starts without a heading";
            blocks.push_back(row.section);
            numbered.push_back(0);
        }
        if (row.number >= 0) ++numbered.back();
        if (row.kind == kPrefHeading) headings.push_back(row.label);
        if (row.kind == kPrefButton) {
            // Stops before a sixth button would index past the end of kButtons.
            ASSERT_LT(buttons, 5);
            const auto& b = kButtons[buttons++];
            EXPECT_STREQ(row.key, b.key);
            EXPECT_STREQ(row.label, b.label);
            EXPECT_STREQ(row.range, b.action);
            EXPECT_STREQ(row.section, b.section);
        }
        // The names are C strings, so the lookup has to compare characters, not pointers. Getting
        // the end pointer back means the section is not among the first kPrefTableSections names.
        const char* const* name = std::find_if(prefSectionNames, prefSectionNames + kPrefTableSections,
                                               [&](const char* s) { return !std::strcmp(s, row.section); });
        EXPECT_NE(name, prefSectionNames + kPrefTableSections) << row.section;
    }
    ASSERT_EQ(blocks.size(), std::size(kBlocks));
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i], kBlocks[i].section);
        EXPECT_EQ(numbered[i], kBlocks[i].numbered) << blocks[i];
    }
    EXPECT_EQ(headings, std::vector<std::string>(std::begin(kHeadings), std::end(kHeadings)));
    EXPECT_EQ(buttons, 5);
    // The second Perspective heading opens the relative and absolute sizes.
    const PrefSpecRow* relNear = RowOf(397);
    EXPECT_STREQ((relNear - 1)->label, "Use Perspective Settings for these:");

    // Sections are known by index, so inserting a name would move the later ones. ProRes is in the
    // list although no block above uses it.
    EXPECT_STREQ(prefSectionNames[kPrefSecureSection], "Secure");
    EXPECT_STREQ(prefSectionNames[kPrefColourSection], "User Interface Color Preferences");
    EXPECT_STREQ(prefSectionNames[kPrefFolderSection], "Folder Preferences");
    EXPECT_STREQ(prefSectionNames[8], "ProRes");
    EXPECT_STREQ(prefSectionNames[33], "Spinal Presets");
}

// Compares chosen rows with both sides of a default: the text shown in the editor and the value
// stored. The two may differ: number 489 shows 44 for a stored 0.44, number 264 shows 1 while 4 is
// stored, and number 397 shows a symbolic name for 0.002.
TEST(PrefSpec, TellingRows) {
    const struct {
        int number;
        const char* key;
        const char* label;
        int kind;
        const char* range;  // null: options checked elsewhere
        const char* display;
        double stored;
        const char* section;
    } kRows[] = {
        {24, "undoLimit", "Maximum Undo levels", kPrefInteger, "1 100000 1", "200", 200, "Undo/Redo"},
        {27, "threads", "Multi-processing", kPrefChoice, "Disable|Enable|Single|Half|More", "1", 1, "System"},
        {116, "maxcache", "Max RAM Cache GB*", kPrefReal, "0 1000 0.05", "0", 0, "Image Input"},
        {191, "rdrthread", "Reader Threading Mode", kPrefChoice, "None|IFL/Red/etc|All", "2", 2,
         "Image Input"},
        {192, "mincacheshot", "Min disk-cache shot*", kPrefReal, "0 100 0.05", "1", 1, "Image Input"},
        {193, "maxcacheshot", "Max disk-cache shot*", kPrefReal, "0 2000 0.05", "50", 50, "Image Input"},
        {194, "maxdiskcache", "Max disk-cache size*", kPrefReal, "0 2000 0.05", "250", 250, "Image Input"},
        {434, "readsInFlight", "Reads in flight", kPrefInteger, "0 200", "12", 12, "Image Input"},
        {435, "framesInFlight", "Frames in flight", kPrefInteger, "0 200", "12", 12, "Image Input"},
        {344, "autoVR", "Set as 360VR if aspect=2.0", kPrefCheckbox, "", "-1", -1, "Image Input"},
        {496, "autoSqueeze", "Set squeeze from pixel aspect", kPrefCheckbox, "", "-1", -1, "Image Input"},
        {70, "read1f", "Read 1f at a time", kPrefCheckbox, "", "1", 1, "Image Input"},
        {60, "writeIFL", "Write .IFL files", kPrefCheckbox, "", "1", 1, "Image Input"},
        {19, "compress", "Compress .qvs files", kPrefCheckbox, "", "0", 0, "File Save"},
        {5, "defaultPlateWidth", "Sensor Width", kPrefReal, "0.01 5000 0.001", "24.892", 24.892,
         "Image Input"},
        {508, "lens", "Lens Model", kPrefChoice, nullptr, "5", 5, "Image Input"},
        {489, "rotoOverlayAlpha", "Roto overlay alpha", kPrefReal, nullptr, "44", 0.44, "Appearance"},
        {72, "showSolid", "Initial mesh mode", kPrefChoice,
         "0=Wireframe|16=Solid|1048592=Outlined Solid|2097152=Cartoon wireframe", "1048592", 1048592,
         "User Interface"},
        {282, "tc_fixes", "Items fixed", kPrefInteger, nullptr, "-326", -326, "Tracker Cleanup"},
        {397, "relNearClip", "Relative Near Clip", kPrefReal, nullptr, "NEAR_MULT", 0.002, "Perspective"},
        {401, "relCamsiz", "Relative Camera Size", kPrefReal, nullptr, "CAMFRAC", 0.07000000029802322,
         "Perspective"},
        {402, "relObjsiz", "Relative Object Size", kPrefReal, nullptr, "OBJFRAC", 0.019999999552965164,
         "Perspective"},
        {498, "checkUpdates", "Check for updates?", kPrefChoice, "-1=(Ask)|0=No|2=Yes", "-1", -1, "System"},
        {506, "mlLoggingLevel", "Logging Level", kPrefChoice,
         "0=Exceptions|1=Warnings|2=Information|3=Verbose", "0", 0, "ML"},
        {261, "exrUVmap", "Write ID Map EXR's as", kPrefChoice, "3=Float RGB|Float RGB+nonPMA|Float RGB+PMA",
         "4", 4, "Image Output"},
        {264, "tifUVmap", "Write ID Map TIF's as", kPrefChoice, nullptr, "1", 4, "Image Output"},
        {415, "nn", "GPU memory %", kPrefReal, nullptr, "0", 0, "GPU"},
    };
    for (const auto& c : kRows) {
        SCOPED_TRACE(c.number);
        const PrefSpecRow* row = RowOf(c.number);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->key, c.key);
        EXPECT_STREQ(row->label, c.label);
        EXPECT_EQ(row->kind, c.kind);
        if (c.range) {
            EXPECT_STREQ(row->range, c.range);
        }
        EXPECT_STREQ(row->defaultText, c.display);
        EXPECT_STREQ(row->section, c.section);
        const PrefDefault* stored = FindPrefDefault(c.number);
        ASSERT_NE(stored, nullptr);
        // The comparison is exact, so a value widened from float needs all its digits: 0.07f is
        // 0.07000000029802322 as a double.
        EXPECT_EQ(stored->value, c.stored);
    }
}

TEST(PrefSpec, LensModelOptionsComeFromTheModelNames) {
    const PrefSpecRow* row = RowOf(508);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->range, lensModelList());
    std::vector<std::string> options = Split(row->range, '|');
    ASSERT_EQ(options.size(), 12u);
    // Types run from 1 to 12 while options are counted from 0, so option 0 is type 1.
    for (int type = 1; type <= 12; ++type) EXPECT_EQ(options[type - 1], LensModelName(type));
    EXPECT_EQ(options.front(), "Classic");
    EXPECT_EQ(options.back(), "Fisheye, Orthographic");
    // Split drops an empty last part, so the count of 12 would not reveal a trailing separator.
    // This check does.
    EXPECT_NE(std::string(row->range).back(), '|');

    // The row stores the type minus one: the default model is type 6.
    EXPECT_STREQ(row->defaultText, "5");
    const PrefDefault* stored = FindPrefDefault(508);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->type, PrefValueType::kInteger);
    EXPECT_STREQ(LensModelName(static_cast<int>(stored->value) + 1), "Std. Radial 4th-order");
}

// The display default is the stored default as the editor shows it, except in the rows that name it.
TEST(PrefSpec, DisplayDefaultsFollowStoredDefaults) {
    // Rows listed here are skipped because their shown text need not follow from the stored value.
    // Number 397, for one, shows NEAR_MULT, which strtod would read as 0. Adding a number takes it
    // out of this test altogether.
    const std::set<int> kOwnDisplay = {99,  103, 30,  94,  446, 53,  397, 398, 404, 399, 400, 401, 402,
                                       403, 426, 417, 418, 421, 420, 505, 300, 264, 503, 414, 508};
    for (const PrefSpecRow& row : prefspec) {
        // Headings and buttons have number -1 and no stored default to compare.
        if (row.number < 0 || kOwnDisplay.count(row.number)) continue;
        SCOPED_TRACE(row.number);
        const PrefDefault* stored = FindPrefDefault(row.number);
        ASSERT_NE(stored, nullptr);
        switch (row.kind) {
            case kPrefText:
            case kPrefModelName:
                ASSERT_EQ(stored->type, PrefValueType::kText);
                EXPECT_STREQ(row.defaultText, stored->text);
                break;
            case kPrefCompression:
                ASSERT_EQ(stored->type, PrefValueType::kText);
                EXPECT_STREQ(stored->text, "none");
                break;
            case kPrefInteger:
            case kPrefCheckbox:
            case kPrefChoice:
                ASSERT_EQ(stored->type, PrefValueType::kInteger);
                // The value field is floating-point, and the cast to long makes to_string print
                // 200 rather than 200.000000.
                EXPECT_EQ(row.defaultText, std::to_string(static_cast<long>(stored->value)));
                break;
            case kPrefReal:
                ASSERT_EQ(stored->type, PrefValueType::kReal);
                // The editor shows the stored value times the display scale, as in 0.44 * 100 =
                // 44. The tolerance grows with the value to absorb rounding in the product.
                EXPECT_NEAR(std::strtod(row.defaultText, nullptr), stored->value * DisplayScale(row.range),
                            1e-12 * (1 + std::fabs(stored->value)));
                break;
            case kPrefAngle:
                ASSERT_EQ(stored->type, PrefValueType::kReal);
                // Angles are stored in radians and shown in degrees, so a stored pi/180 must read
                // as 1.
                EXPECT_NEAR(std::strtod(row.defaultText, nullptr), stored->value * 180 / kPi, 1e-12);
                break;
            default:
                ADD_FAILURE() << "unexpected kind " << row.kind;
        }
    }
}

TEST(PrefSpec, ChoiceAndCheckboxDefaultsAreAllowedValues) {
    // Four checkboxes store -1 and the others 0 or 1. The comparison below works both ways: a
    // listed box with another value fails, and so does an unlisted one at -1.
    const std::set<int> kCheckboxesAtMinusOne = {81, 214, 344, 496};
    for (const PrefSpecRow& row : prefspec) {
        if (row.kind != kPrefChoice && row.kind != kPrefCheckbox) continue;
        SCOPED_TRACE(row.number);
        long stored = static_cast<long>(FindPrefDefault(row.number)->value);
        if (row.kind == kPrefCheckbox) {
            EXPECT_EQ(stored == -1, kCheckboxesAtMinusOne.count(row.number) == 1);
            EXPECT_TRUE(stored >= -1 && stored <= 1);
        } else {
            std::vector<long> values = OptionValues(row.range);
            // What is stored is the option's own number, not its position: "-1=(Ask)|0=No|2=Yes"
            // allows -1, 0 and 2, so a stored 1 would match nothing.
            EXPECT_NE(std::find(values.begin(), values.end(), stored), values.end());
        }
    }
    EXPECT_EQ(OptionValues(RowOf(72)->range), (std::vector<long>{0, 16, 1048592, 2097152}));
    EXPECT_EQ(OptionValues(RowOf(467)->range), (std::vector<long>{-1, 0, 1}));
    // Options need not rise in value. Here 5 comes second and is followed by 1, which takes an
    // explicit number in the range text.
    EXPECT_EQ(OptionValues(RowOf(422)->range), (std::vector<long>{0, 5, 1, 2, 3, 6}));
}

// Neither key nor label identifies a preference by itself; the number does.
TEST(PrefSpec, SharedKeysAndLabels) {
    // 62 and 63 share a key but are two preferences.
    EXPECT_STREQ(RowOf(62)->key, "oglcam");
    EXPECT_STREQ(RowOf(63)->key, "oglcam");
    EXPECT_STRNE(RowOf(62)->label, RowOf(63)->label);
    // 453 and 454 share a label within one section: the store keeps one value for both.
    EXPECT_STREQ(RowOf(453)->label, "Keep last settings");
    EXPECT_STREQ(RowOf(454)->label, "Keep last settings");
    EXPECT_STREQ(RowOf(453)->section, RowOf(454)->section);
}

// The table supplies 393 numbers, prefBookkeeping 18 and prefSecureNumbers 9, which makes 420.
// Inserts from the two added lists must succeed, so they overlap neither the rows nor each other,
// and the stored defaults must cover exactly the same set.
TEST(PrefDefaults, CoverEveryNumberOnce) {
    std::set<int> expected;
    for (const PrefSpecRow& row : prefspec)
        if (row.number >= 0) expected.insert(row.number);
    for (const PrefAddedNumber& added : prefBookkeeping) EXPECT_TRUE(expected.insert(added.number).second);
    for (const PrefAddedNumber& added : prefSecureNumbers) EXPECT_TRUE(expected.insert(added.number).second);
    EXPECT_EQ(expected.size(), 420u);

    std::set<int> numbers;
    for (const PrefDefault& d : prefDefaults) {
        EXPECT_TRUE(numbers.insert(d.number).second) << d.number;
        // The loop variable is a reference, so comparing addresses shows that the lookup returns
        // the table's own element. A second element with the same number would fail here too.
        EXPECT_EQ(FindPrefDefault(d.number), &d);
        // A text default has a non-null pointer even when the text is empty, as for number 300,
        // and a numeric default has null.
        EXPECT_EQ(d.type == PrefValueType::kText, d.text != nullptr) << d.number;
    }
    EXPECT_EQ(numbers, expected);
    // Negative, skipped and past-the-end numbers yield null; 531 is one beyond the last secure
    // number, 522 + 8.
    for (int number : {-1, 0, 2, 8, 15, 33, 319, 531}) EXPECT_EQ(FindPrefDefault(number), nullptr) << number;
}

TEST(PrefDefaults, StoredValues) {
    const struct {
        int number;
        PrefValueType type;
        double value;
        const char* text;
    } kCases[] = {
        {99, PrefValueType::kText, 0, "Lucida Grande"},
        {441, PrefValueType::kText, 0, "23.976 24 25 29.97 30 59.94 50 60 119.88 239.76"},
        {300, PrefValueType::kText, 0, ""},
        {417, PrefValueType::kText, 0, "NormSupv"},
        {512, PrefValueType::kText, 0, "gnome-terminal --"},
        {530, PrefValueType::kText, 0, ""},
        {220, PrefValueType::kReal, kPi / 180, nullptr},
        {222, PrefValueType::kReal, 2.5 * kPi / 180, nullptr},
        {401, PrefValueType::kReal, static_cast<double>(0.07f), nullptr},
        {403, PrefValueType::kReal, 0.01, nullptr},
        {110, PrefValueType::kReal, 1.2, nullptr},
        {30, PrefValueType::kInteger, 0, nullptr},
        {237, PrefValueType::kInteger, -90, nullptr},
        {477, PrefValueType::kInteger, 68050, nullptr},
        {77, PrefValueType::kInteger, 4106, nullptr},
        {522, PrefValueType::kInteger, 0, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        const PrefDefault* d = FindPrefDefault(c.number);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, c.type);
        // A non-null text selects the text comparison, and the value given for such a case is not
        // looked at.
        if (c.text) {
            EXPECT_STREQ(d->text, c.text);
        } else {
            // The tolerance leaves room for rounding in the pi expressions but not for 0.07 in
            // place of 0.07f, which differ by about 3e-10.
            EXPECT_NEAR(d->value, c.value, 1e-15 * (1 + std::fabs(c.value)));
        }
    }
}

// Checks the numbers that have stored defaults but no editor row. Position matters in both lists,
// and help is compared for presence alone in the bookkeeping list, where it may be null.
TEST(PrefDefaults, StoreAddedNumbers) {
    const struct {
        int number;
        const char* section;
        const char* label;
        bool hasHelp;
    } kBookkeeping[] = {{66, "User Interface", "Many floating windows", false},
                        {77, "User Interface", "Tracker appearance flags", false},
                        {271, "Appearance", "Color set version", false},
                        {334, "Linux-Specific", "Title-bar correction", true},
                        {335, "Linux-Specific", "Menu-bar correction", true},
                        {336, "Linux-Specific", "X border correction", true},
                        {337, "Linux-Specific", "Y border correction", true},
                        {512, "System", "Terminal command", true},
                        {296, "Questions Asked", "Ask about reading 1f", false},
                        {387, "Questions Asked", "Ask about undo branching", false},
                        {463, "Questions Asked", "Ask about language", false},
                        {477, "Questions Asked", "Nahimic nag", false},
                        {293, "Questions Asked", "Showed undo message", false},
                        {235, "Questions Asked", "Reminders", false},
                        {48, "Spinal Presets", "Spinal weight", false},
                        {49, "Spinal Presets", "Spinal drag time(sec)", false},
                        {50, "Spinal Presets", "Spinal done time(sec)", false},
                        {51, "Spinal Presets", "Spinal update all flag", false}};
    // The sizes must agree before the loop indexes both arrays with one counter.
    ASSERT_EQ(std::size(kBookkeeping), static_cast<size_t>(kPrefBookkeepingCount));
    for (int i = 0; i < kPrefBookkeepingCount; ++i) {
        SCOPED_TRACE(kBookkeeping[i].number);
        EXPECT_EQ(prefBookkeeping[i].number, kBookkeeping[i].number);
        EXPECT_STREQ(prefBookkeeping[i].section, kBookkeeping[i].section);
        EXPECT_STREQ(prefBookkeeping[i].label, kBookkeeping[i].label);
        EXPECT_EQ(prefBookkeeping[i].help != nullptr, kBookkeeping[i].hasHelp);
    }
    for (int i = 0; i < kPrefSecureCount; ++i) {
        // Secure numbers run without a gap from 522 to 530, so index 6 below is number 528 and
        // index 8 is number 530.
        EXPECT_EQ(prefSecureNumbers[i].number, 522 + i);
        EXPECT_STREQ(prefSecureNumbers[i].section, "Secure");
        EXPECT_NE(prefSecureNumbers[i].help, nullptr);
    }
    EXPECT_STREQ(prefSecureNumbers[0].help, "No prevents the use of Python scripts and Ambrena.");
    EXPECT_STREQ(prefSecureNumbers[6].label, "What can run system( )?");
    EXPECT_STREQ(prefSecureNumbers[8].label, "Signature");
}
