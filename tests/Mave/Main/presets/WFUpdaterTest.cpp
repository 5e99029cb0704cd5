/*
 * Runs WFUpdater on a small preset tree and checks what it changed, how many changes it counted
 * and what it logged. A test builds steps with StepBuilder, hands them to the instructions through
 * Add, and calls Run, which passes the User source, its index and a version to Update. The
 * resulting tree is compared as a compact text from Shape, and the messages are read back from the
 * log file with Log. The fixture keeps undo recording suspended, and just the test of the
 * operations lifts that, to show that an update can be undone as one step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/presets/WFUpdater.h"
#include "PresetFixtures.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

using namespace presets_test;

// Builds a step: its name is the operation, its values the selectors and arguments.
struct StepBuilder {
    // The builder never deletes the step; it belongs to the instructions once it has been added to
    // them.
    WFPreset* step;
    // The default of 1.6 lies above the 1.5 that Run passes, so a step runs unless a test chooses
    // other numbers. The version is the first value of a step, and the test of skipped steps
    // relies on that position.
    explicit StepBuilder(const char* operation, double versionsBefore = 1.6) : step(Named(operation)) {
        step->AppendValue(WFNewDblValue("versionsBefore", versionsBefore));
    }
    StepBuilder& Text(const char* name, const char* text) {
        step->AppendValue(WFNewStrValue(name, text));
        return *this;
    }
    StepBuilder& Number(const char* name, double value) {
        step->AppendValue(WFNewDblValue(name, value));
        return *this;
    }
    StepBuilder& Child(WFPreset* child) {
        step->AddChild(child);
        return *this;
    }
    // A first child holding the values of the value operations.
    StepBuilder& Material(std::initializer_list<WFPresetVal*> values) {
        WFPreset* holder = Named("values");
        // Order and repeated names are kept, which the Modify operations need: they read these
        // values as consecutive pairs.
        for (WFPresetVal* v : values) holder->AppendValue(v);
        return Child(holder);
    }
};

// Doubles and strings show their content, other types just their name. A tooltip follows a
// question mark, as in c=2?two.
std::string ValueText(const WFPresetVal& v) {
    char number[32];
    std::string s = v.name;
    if (v.type == kWFDbl) {
        snprintf(number, sizeof number, "%g", v.number.d);
        s += std::string("=") + number;
    } else if (v.type == kWFStr) {
        s += std::string("='") + v.Str() + "'";
    }
    if (v.tooltip) s += std::string("?") + v.tooltip;
    return s;
}

// name, "/type" when there is one, "{values}" and "(children)".
std::string Shape(const WFPreset* p) {
    std::string s = p->name.Text();
    if (p->type.Length() > 0) s += std::string("/") + p->type.Text();
    // A description stands in quotes between the type and the values, as in C/U"d".
    if (p->description.Length() > 0) s += std::string("\"") + p->description.Text() + "\"";
    if (p->values.count > 0) {
        s += "{";
        for (int i = 0; i < p->values.count; ++i) s += (i ? "," : "") + ValueText(*p->values[i]);
        s += "}";
    }
    if (p->children.count > 0) {
        s += "(";
        for (int i = 0; i < p->children.count; ++i) s += (i ? "," : "") + Shape(p->children[i]);
        s += ")";
    }
    return s;
}

// A store with the sources Built-in, Facility and User; User holds
// Current(A/T{a=1,b='x',c=2},B/T,C/U). The log goes to a scratch folder.
struct UpdaterFixture : ::testing::Test {
    WFPresetStore store;
    WFPreset* user = nullptr;
    WFPreset* current = nullptr;
    std::unique_ptr<WFPreset> instructions{Named("Instructions", "Update Instructions")};

    void SetUp() override {
        // The folders are set once a process; ctest runs each test in a process of its own.
        if (!home_app_dir_logs) {
            setenv("QUORVISTA_USER_FOLDER", ScratchFolder().c_str(), 1);
            SetupFolderLocations(nullptr);
        }
        // Emptying the file before the logger starts keeps messages of earlier runs out of Log.
        std::ofstream(Loggia::FILENAME(), std::ios::trunc);
        loggia.reset(new Loggia);
        // The tree below is built without undo records, so the first undo in a test cannot reach
        // into the setup.
        ++store.suspension;
        // The order sets the source indices: Built-in 0, Facility 1 and User 2, the index Run
        // passes by default.
        store.root->AddChild(Named("Built-in"));
        store.root->AddChild(Named("Facility"));
        user = Named("User");
        store.root->AddChild(user);
        current = Named("Current", "CompletePreset");
        WFPreset* a = Named("A", "T");
        a->AppendValue(WFNewDblValue("a", 1));
        a->AppendValue(WFNewStrValue("b", "x"));
        a->AppendValue(WFNewDblValue("c", 2));
        current->AddChild(a);
        current->AddChild(Named("B", "T"));
        current->AddChild(Named("C", "U"));
        user->AddChild(current);
    }

    void TearDown() override { loggia.reset(); }

    void Add(StepBuilder& builder) { instructions->AddChild(builder.step); }

    // Returns the count from Update. The index is passed separately from the preset, so a test can
    // claim another source position for the same User tree.
    int Run(double version = 1.5, int index = 2) {
        WFUpdater updater;
        return updater.Update(user, index, instructions.get(), version);
    }

    // The log's messages so far, without their time stamps and severities.
    std::vector<std::string> Log() {
        // The logger is shut down before the file is read, so a test calls this once, after its
        // last Run.
        loggia->Shutdown();
        std::ifstream in(Loggia::FILENAME());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // Lines without this marker are dropped, including the continuation of a message that
            // contains a line break. The 7 below is the length of the marker.
            const size_t text = line.find("[INFO] ");
            if (text != std::string::npos) lines.push_back(line.substr(text + 7));
        }
        return lines;
    }
};

TEST_F(UpdaterFixture, WhichStepsRun) {
    // A step runs when the version is at most versionsBefore, equality included; 1.8125 is an
    // exception and does not run even for 1.0. An empty list of sources or platforms sets no
    // limit. The sources are compared with the index, not with the preset: 3 passes for Scene, 1
    // and -1 do not match. The platform rows expect a run on Linux or macOS.
    const struct {
        double versionsBefore;
        double version;
        const char* sources;
        const char* platforms;
        int index;
        bool runs;
    } kCases[] = {
        {1.5, 1.5, "", "", 2, true},
        {1.5, 1.25, "", "", 2, true},
        {1.5, 1.6, "", "", 2, false},
        {1.8125, 1.0, "", "", 2, false},
        {1.7, 1.5, "User,Scene", "", 2, true},
        {1.7, 1.5, "User,Scene", "", 3, true},
        {1.7, 1.5, "User,Scene", "", 1, false},
        {1.7, 1.5, "Built-in", "", -1, false},
        {1.7, 1.5, "", "Windows", 2, false},
        {1.7, 1.5, "", "Linux,macOS", 2, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.versionsBefore) + " " + std::to_string(c.version) + " " + c.sources +
                     " " + c.platforms + " " + std::to_string(c.index));
        instructions.reset(Named("Instructions"));
        StepBuilder step("SetDescription", c.versionsBefore);
        step.Text("sources", c.sources).Text("platforms", c.platforms);
        step.Text("global_literal", "Current").Text("argument_literal", "done");
        Add(step);
        // All cases share one Current preset, so a description left by the previous case would
        // hide a step that did not run.
        current->description = "";
        EXPECT_EQ(Run(c.version, c.index), c.runs ? 1 : 0);
        EXPECT_STREQ(current->description.Text(), c.runs ? "done" : "");
    }
}

TEST_F(UpdaterFixture, ReportsSkippedSteps) {
    // This step has no values at all and the next one has its version value renamed. Both give the
    // same message, which the log folds into one line and a repeat count.
    instructions->AddChild(Named("NoValues"));
    StepBuilder unversioned("RenamePreset");
    unversioned.step->values[0]->SetName("versions");
    Add(unversioned);
    StepBuilder missing("RenamePreset");
    Add(missing.Text("global_literal", "Current/Nope").Text("argument_literal", "x"));
    StepBuilder unknown("Frobnicate");
    Add(unknown.Text("global_literal", "Current"));
    StepBuilder noArgument("RenamePreset");
    Add(noArgument.Text("global_literal", "Current"));
    StepBuilder badPattern("RenamePreset");
    // The unclosed group makes the pattern invalid, which must end in a log message and not in an
    // exception that leaves Update.
    Add(badPattern.Text("global_pattern", "(").Text("argument_literal", "x"));
    StepBuilder noTarget("RenamePreset");
    Add(noTarget.Text("argument_literal", "x"));
    // A step without a name is passed over: it adds neither to the count nor to the expected
    // messages.
    StepBuilder unnamed("");
    Add(unnamed.Text("global_literal", "Current"));

    EXPECT_EQ(Run(), 1);  // the RenamePreset without argument still counts
    EXPECT_EQ(Shape(user), "User(Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U))");
    // Steps are numbered from 1 by their place in the instructions, skipped ones included, so the
    // first message with a number is for step 3.
    const std::vector<std::string> expected = {
        "Updater: Upgrade instruction with no version",
        "(repeated 1 more times)",
        "Updater step 3 (RenamePreset): Couldn't find literal preset (/User)Current/Nope",
        "Updater step 4 (Frobnicate): Couldn't find operation Frobnicate for step Frobnicate",
        "",
        "Updater step 5 (RenamePreset): No preset argument",
        "Updater step 6 (RenamePreset): Bad regular expression (",
        "Updater step 7 (RenamePreset): No global_literal or global_pattern",
    };
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), expected.size() - 1);  // the empty line has no severity
    // j moves on just for texts that are not empty, which keeps both lists aligned after the line
    // that Log drops.
    for (size_t i = 0, j = 0; i < expected.size(); ++i)
        if (!expected[i].empty()) {
            EXPECT_EQ(log[j++], expected[i]);
        }
}

TEST_F(UpdaterFixture, PatternWalkGoesDeepestFirst) {
    current->children[0]->AddChild(Named("A1"));
    // A child_literal that never matches reports the name of every preset visited, in order.
    StepBuilder below("RenamePreset");
    // This pattern needs something after "Current/", so it reaches A1, A, B and C but not Current
    // itself.
    Add(below.Text("global_pattern", "Current/.*").Text("child_literal", "none"));
    StepBuilder all("RenamePreset");
    Add(all.Text("global_pattern", ".*").Text("child_literal", "none"));
    Run();
    const std::vector<std::string> log = Log();
    std::vector<std::string> visited;
    // The name is the last word of the message. This works because no preset here has a space in
    // its name.
    for (const std::string& line : log) visited.push_back(line.substr(line.rfind(' ') + 1));
    // The first four names come from the first step, the other six from the second. Children come
    // before their parent and siblings keep their order; ".*" also matches Current and the source.
    const std::vector<std::string> expected = {"A1", "A", "B", "C", "A1", "A", "B", "C", "Current", "User"};
    EXPECT_EQ(visited, expected);
}

TEST_F(UpdaterFixture, DollarReferences) {
    current->AddChild(Named("X_old"));
    StepBuilder rename("RenamePreset");
    // X_old matches with X as the first group, so $1 turns the argument into New_X.
    Add(rename.Text("global_pattern", "Current/(.*)_old").Text("argument_pattern", "New_$1"));
    StepBuilder retag("RenameValue");
    // The pattern has one group, so $2 is one past the last and becomes empty text: a turns into
    // aa and b into bb, while c does not match.
    Add(retag.Text("global_literal", "Current/A")
            .Text("value_pattern", "([ab])")
            .Text("argument_pattern", "$1$1$2"));
    // One renamed preset and two renamed values.
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(ChildNames(current), "A,B,C,New_X");
    EXPECT_EQ(Shape(current->children[0]), "A/T{aa=1,bb='x',c=2}");

    // The match keeps iterators into this string, so the string has to outlive it.
    const std::string subject = "ab";
    std::smatch match;
    ASSERT_TRUE(std::regex_search(subject, match, std::regex("^(a)(x)?(b)$")));
    // The match has groups 0 to 3, with the second one unmatched and therefore empty. A reference
    // takes a single digit, so $12 is group 1 followed by a 2. $4, one past the last group, gives
    // empty text, but $5 stays as written. A dollar sign with no digit after it is kept, so $$1
    // gives $a.
    const struct {
        const char* text;
        const char* replaced;
    } kCases[] = {
        {"$1-$3", "a-b"}, {"$12", "a2"},    {"$2|", "|"},  {"$4.", "."},
        {"$5", "$5"},     {"[$0]", "[ab]"}, {"$$1", "$a"},
    };
    for (const auto& c : kCases)
        EXPECT_STREQ(WFUpdater::ReplaceUsingMatch(match, c.text).Text(), c.replaced) << c.text;
}

TEST_F(UpdaterFixture, ChildIterators) {
    StepBuilder outOfRange("RenamePreset");
    // Current has three children, so index 3 is one past the end. The step is logged and adds
    // nothing to the count.
    Add(outOfRange.Text("global_literal", "Current").Number("child_index", 3).Text("argument_literal", "x"));
    StepBuilder afterEachT("InsertPresetsAfter");
    // The inserted N has the type being searched for. The walk must continue behind it, or it
    // would match its own insertions and never finish; the two changes are for A and B.
    Add(afterEachT.Text("global_literal", "Current").Text("child_type", "T").Child(Named("N", "T")));
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(ChildNames(current), "A,N,B,N,C");
    EXPECT_EQ(Log(), std::vector<std::string>{
                         "Updater step 1 (RenamePreset): Literal index 3 out of range for child Current"});
}

TEST_F(UpdaterFixture, DeletingPairsGoesOnWithTheNextChild) {
    current->AddChild(Named("D"));
    current->AddChild(Named("A2"));
    StepBuilder pairs("DeletePresets");
    // The children are A,B,C,D,A2. The match on A deletes A and B, and the walk goes on with C.
    // The match on A2 has no next sibling left, so it deletes A2 alone and still counts.
    Add(pairs.Text("global_literal", "Current").Text("child_pattern", "A.?").Number("argument_count", 2));
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(ChildNames(current), "C,D");
}

TEST_F(UpdaterFixture, ValueIterators) {
    StepBuilder outOfRange("SetTooltip");
    Add(outOfRange.Text("global_literal", "Current/A")
            .Number("value_index", -1)
            .Text("argument_literal", "t"));
    StepBuilder missing("SetTooltip");
    Add(missing.Text("global_literal", "Current/A")
            .Text("value_literal", "zz")
            .Text("argument_literal", "t"));
    StepBuilder tip("SetTooltip");
    // The index is a double in the step; 2.4 is taken as 2 and selects c.
    Add(tip.Text("global_literal", "Current/A").Number("value_index", 2.4).Text("argument_literal", "two"));
    StepBuilder tips("SetTooltip");
    Add(tips.Text("global_literal", "Current/B")
            .Text("value_pattern", "(.*)")
            .Text("argument_pattern", "about $1"));
    // B has no values after SetUp. These exist before Run, which is when the step looks for
    // matches.
    current->children[1]->AppendValue(WFNewDblValue("w", 1));
    current->children[1]->AppendValue(WFNewDblValue("h", 2));
    // One tooltip on c and two on B's values; the two steps that found nothing do not count.
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(Shape(current->children[0]), "A/T{a=1,b='x',c=2?two}");
    EXPECT_EQ(Shape(current->children[1]), "B/T{w=1?about w,h=2?about h}");
    // Both messages end with the name of the preset that was searched, not with the value that was
    // looked for.
    const std::vector<std::string> expected = {
        "Updater step 1 (SetTooltip): Literal index -1 out of range for value A",
        "Updater step 2 (SetTooltip): Couldn't find value named A",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(UpdaterFixture, Conditions) {
    // A pattern has to match the whole text, so Complete does not match the type CompletePreset.
    // Current has children but no values, which makes no_value true and has_value false for x.
    const struct {
        const char* condition;
        const char* pattern;
        bool runs;
    } kCases[] = {
        {"is_type", "Complete.*", true}, {"is_type", "Complete", false}, {"no_child", "[XY]", true},
        {"no_child", "B", false},        {"has_child", "C", true},       {"has_child", "Z", false},
        {"no_value", "x", true},         {"has_value", "x", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.condition) + " " + c.pattern);
        instructions.reset(Named("Instructions"));
        StepBuilder step("SetDescription");
        Add(step.Text("global_literal", "Current")
                .Text(c.condition, c.pattern)
                .Text("argument_literal", "ran"));
        current->description = "";
        Run();
        EXPECT_EQ(current->description.Length() > 0, c.runs);
    }
}

// Every operation on a small instruction set.
TEST_F(UpdaterFixture, Operations) {
    const char* kStart = "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U)";
    // Each step comes from a function because it becomes part of that case's instructions and
    // needs presets and values of its own. The number of changes counts matched targets, not
    // presets or values touched.
    const struct {
        const char* name;
        std::function<WFPreset*()> step;
        int changes;
        const char* shape;
    } kCases[] = {
        {"RenamePreset",
         [] {
             return StepBuilder("RenamePreset")
                 .Text("global_literal", "Current/A")
                 .Text("argument_literal", "Z")
                 .step;
         },
         1, "Current/CompletePreset(Z/T{a=1,b='x',c=2},B/T,C/U)"},
        {"ChangePresetType",
         [] {
             return StepBuilder("ChangePresetType")
                 .Text("global_literal", "Current/B")
                 .Text("argument_literal", "V")
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/V,C/U)"},
        {"InsertPresetsBefore",
         [] {
             // Both new presets go before B in the order given, and together they count as one
             // change.
             return StepBuilder("InsertPresetsBefore")
                 .Text("global_literal", "Current")
                 .Text("child_literal", "B")
                 .Child(Named("N1"))
                 .Child(Named("N2"))
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},N1,N2,B/T,C/U)"},
        {"InsertPresetsBefore each",
         [] {
             // The N put before A has type T as well but is not matched again, so there are two
             // changes, for A and B.
             return StepBuilder("InsertPresetsBefore")
                 .Text("global_literal", "Current")
                 .Text("child_type", "T")
                 .Child(Named("N", "T"))
                 .step;
         },
         2, "Current/CompletePreset(N/T,A/T{a=1,b='x',c=2},N/T,B/T,C/U)"},
        {"ReplacePresets",
         [] {
             // As many children are replaced as the step brings: R1 takes the place of B, R2 that
             // of C, and R3 extends the list.
             return StepBuilder("ReplacePresets")
                 .Text("global_literal", "Current")
                 .Number("child_index", 1)
                 .Child(Named("R1"))
                 .Child(Named("R2"))
                 .Child(Named("R3"))
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},R1,R2,R3)"},
        {"AppendPresets",
         [] {
             return StepBuilder("AppendPresets")
                 .Text("global_literal", "Current")
                 .Child(Named("N", "W"))
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U,N/W)"},
        {"DeletePresets by literal",
         [] { return StepBuilder("DeletePresets").Text("global_literal", "Current/B").step; }, 1,
         "Current/CompletePreset(A/T{a=1,b='x',c=2},C/U)"},
        {"DeletePresets by type",
         [] {
             // B moves to index 0 when A is deleted and must still be visited, while C has another
             // type and stays.
             return StepBuilder("DeletePresets")
                 .Text("global_literal", "Current")
                 .Text("child_type", "T")
                 .step;
         },
         2, "Current/CompletePreset(C/U)"},
        {"SetDescription",
         [] {
             return StepBuilder("SetDescription")
                 .Text("global_literal", "Current/C")
                 .Text("argument_literal", "d")
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U\"d\")"},
        {"CopyPreset",
         [] {
             // An argument_count of 2 takes the matched A and the sibling after it, and the pair
             // counts as one change.
             return StepBuilder("CopyPreset")
                 .Text("global_literal", "Current")
                 .Text("child_literal", "A")
                 .Number("argument_count", 2)
                 .Text("global_destination", "Current/C")
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U(A/T{a=1,b='x',c=2},B/T))"},
        {"CopyPreset here",
         [] {
             // When the destination is the preset being walked, the step ends after the first
             // match. B has type T too but is not copied, and the new A at the end is not matched.
             return StepBuilder("CopyPreset")
                 .Text("global_literal", "Current")
                 .Text("child_type", "T")
                 .Text("global_destination", "Current")
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U,A/T{a=1,b='x',c=2})"},
        {"CopyPreset without destination",
         [] {
             return StepBuilder("CopyPreset")
                 .Text("global_literal", "Current")
                 .Text("child_literal", "A")
                 .step;
         },
         0, kStart},
        {"MovePreset",
         [] {
             // Without an argument_count a match moves one preset, so A and B arrive in C one
             // after the other and count as two changes.
             return StepBuilder("MovePreset")
                 .Text("global_literal", "Current")
                 .Text("child_type", "T")
                 .Text("global_destination", "Current/C")
                 .step;
         },
         2, "Current/CompletePreset(C/U(A/T{a=1,b='x',c=2},B/T))"},
        {"MovePreset here",
         [] {
             // Moving within the same parent puts the preset at the end.
             return StepBuilder("MovePreset")
                 .Text("global_literal", "Current")
                 .Number("child_index", 0)
                 .Text("global_destination", "Current")
                 .step;
         },
         1, "Current/CompletePreset(B/T,C/U,A/T{a=1,b='x',c=2})"},
        {"MovePreset of nothing",
         [] {
             // A count of 0 moves nothing, yet A and B are still counted as matches.
             return StepBuilder("MovePreset")
                 .Text("global_literal", "Current")
                 .Text("child_type", "T")
                 .Number("argument_count", 0)
                 .Text("global_destination", "Current/C")
                 .step;
         },
         2, kStart},
        {"RenameValue",
         [] {
             return StepBuilder("RenameValue")
                 .Text("global_literal", "Current/A")
                 .Text("value_literal", "b")
                 .Text("argument_literal", "bee")
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,bee='x',c=2},B/T,C/U)"},
        {"InsertValuesBefore",
         [] {
             return StepBuilder("InsertValuesBefore")
                 .Text("global_literal", "Current/A")
                 .Text("value_literal", "c")
                 .Material({WFNewDblValue("n", 5), WFNewDblValue("m", 6)})
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',n=5,m=6,c=2},B/T,C/U)"},
        {"InsertValuesAfter",
         [] {
             // The new b=5 after a fits the pattern [ab] as well but is skipped, so the original b
             // is the second and last match. Names may repeat within a preset.
             return StepBuilder("InsertValuesAfter")
                 .Text("global_literal", "Current/A")
                 .Text("value_pattern", "[ab]")
                 .Material({WFNewDblValue("b", 5)})
                 .step;
         },
         2, "Current/CompletePreset(A/T{a=1,b=5,b='x',b=5,c=2},B/T,C/U)"},
        {"ReplaceValues",
         [] {
             // Three values starting at index 1 replace b and c, and the third is added beyond the
             // old end.
             return StepBuilder("ReplaceValues")
                 .Text("global_literal", "Current/A")
                 .Number("value_index", 1)
                 .Material({WFNewDblValue("r1", 7), WFNewDblValue("r2", 8), WFNewDblValue("r3", 9)})
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,r1=7,r2=8,r3=9},B/T,C/U)"},
        {"AppendValues",
         [] {
             return StepBuilder("AppendValues")
                 .Text("global_literal", "Current/B")
                 .Material({WFNewStrValue("s", "t")})
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T{s='t'},C/U)"},
        {"DeleteValue",
         [] {
             // Removing a shifts the rest down, and c must still be found. In the case after this
             // one no value is selected, and the step then deletes the preset A itself.
             return StepBuilder("DeleteValue")
                 .Text("global_literal", "Current/A")
                 .Text("value_pattern", "[ac]")
                 .step;
         },
         2, "Current/CompletePreset(A/T{b='x'},B/T,C/U)"},
        {"DeleteValue without iterator",
         [] { return StepBuilder("DeleteValue").Text("global_literal", "Current/A").step; }, 1,
         "Current/CompletePreset(B/T,C/U)"},
        {"ModifyValues",
         [] {
             // The values form pairs of a content to look for and its replacement: 1 to 'one', 'x'
             // to 9, 3 to 4. So a becomes a string, b becomes a number, and c=2 fits no pair. The
             // values keep their names, not the names used in the pairs.
             return StepBuilder("ModifyValues")
                 .Text("global_literal", "Current/A")
                 .Text("value_pattern", ".*")
                 .Material({WFNewDblValue("m", 1), WFNewStrValue("r", "one"), WFNewStrValue("m", "x"),
                            WFNewDblValue("r", 9), WFNewDblValue("m", 3), WFNewDblValue("r", 4)})
                 .step;
         },
         2, "Current/CompletePreset(A/T{a='one',b=9,c=2},B/T,C/U)"},
        {"ModifyValues odd",
         [] {
             // A lone value has no replacement to go with it, so nothing is changed or counted.
             return StepBuilder("ModifyValues")
                 .Text("global_literal", "Current/A")
                 .Number("value_index", 0)
                 .Material({WFNewDblValue("m", 1)})
                 .step;
         },
         0, kStart},
        {"ModifyStrValues",
         [] {
             // Again pairs, but the first of each is a pattern for string contents, and the
             // doubles a and c are left alone. The text x does not match q, then matches (.) and
             // turns into "got x".
             return StepBuilder("ModifyStrValues")
                 .Text("global_literal", "Current/A")
                 .Text("value_pattern", ".*")
                 .Material({WFNewStrValue("p", "q"), WFNewStrValue("r", "no"), WFNewStrValue("p", "(.)"),
                            WFNewStrValue("r", "got $1")})
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='got x',c=2},B/T,C/U)"},
        {"CopyValue",
         [] {
             return StepBuilder("CopyValue")
                 .Text("global_literal", "Current/A")
                 .Text("value_literal", "a")
                 .Number("argument_count", 2)
                 .Text("global_destination", "Current/B")
                 .step;
         },
         1, "Current/CompletePreset(A/T{a=1,b='x',c=2},B/T{a=1,b='x'},C/U)"},
        {"MoveValue",
         [] {
             // The matched a and the value after it leave together, are appended to B in the same
             // order and count once.
             return StepBuilder("MoveValue")
                 .Text("global_literal", "Current/A")
                 .Text("value_literal", "a")
                 .Number("argument_count", 2)
                 .Text("global_destination", "Current/B")
                 .step;
         },
         1, "Current/CompletePreset(A/T{c=2},B/T{a=1,b='x'},C/U)"},
        {"MoveValue here",
         [] {
             // With its own preset as destination the value goes to the end, giving b,c,a.
             return StepBuilder("MoveValue")
                 .Text("global_literal", "Current/A")
                 .Number("value_index", 0)
                 .Text("global_destination", "Current/A")
                 .step;
         },
         1, "Current/CompletePreset(A/T{b='x',c=2,a=1},B/T,C/U)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        instructions.reset(Named("Instructions"));
        instructions->AddChild(c.step());
        // Recording is on just while the update runs, so the undo below finds this one edit and
        // nothing from the setup.
        --store.suspension;
        Edit(store, c.name, [&] { EXPECT_EQ(Run(), c.changes); });
        ++store.suspension;
        EXPECT_EQ(Shape(current), c.shape);
        // The update is one undoable step.
        store.UndoScene(0);
        // This also restores the starting tree for the next case. No case removes Current itself,
        // so the pointer stays usable.
        EXPECT_EQ(Shape(current), kStart);
    }
}

TEST_F(UpdaterFixture, OperationMessages) {
    StepBuilder noPosition("InsertPresetsBefore");
    // The step names Current but selects no child in it, so there is no position to insert at. The
    // CopyPreset after it lacks the same thing.
    Add(noPosition.Text("global_literal", "Current").Child(Named("N")));
    StepBuilder noCopy("CopyPreset");
    Add(noCopy.Text("global_literal", "Current").Text("global_destination", "Current"));
    StepBuilder noDestination("MoveValue");
    Add(noDestination.Text("global_literal", "Current/A").Number("value_index", 0));
    StepBuilder missingDestination("CopyValue");
    // The destination is looked up below the source like the target is, but the message shows it
    // just as written in the step.
    Add(missingDestination.Text("global_literal", "Current/A")
            .Number("value_index", 0)
            .Text("global_destination", "Gone"));
    StepBuilder odd("ModifyStrValues");
    Add(odd.Text("global_literal", "Current/A").Number("value_index", 1).Material({WFNewStrValue("p", "x")}));
    StepBuilder noValue("RenameValue");
    Add(noValue.Text("global_literal", "Current/A").Number("value_index", 0));
    // The count is not checked, because a step can log a missing argument and still count, as
    // RenamePreset does in the test of skipped steps.
    Run();
    EXPECT_EQ(Shape(user), "User(Current/CompletePreset(A/T{a=1,b='x',c=2},B/T,C/U))");
    const std::vector<std::string> expected = {
        "Updater step 1 (InsertPresetsBefore): No child position given for InsertPresetsBefore",
        "Updater step 2 (CopyPreset): No child position given for CopyPreset",
        "Updater step 3 (MoveValue): No destination given",
        "Updater step 4 (CopyValue): No destination Gone",
        "Updater step 5 (ModifyStrValues): ModifyStrValues should have an even number of arguments",
        "Updater step 6 (RenameValue): No value argument",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(UpdaterFixture, RemovingTheSourceEndsTheUpdate) {
    StepBuilder removeAll("DeletePresets");
    // The empty pattern matches the source itself, whose path relative to itself is empty, so the
    // whole User tree is deleted.
    Add(removeAll.Text("global_pattern", ""));
    StepBuilder later("SetDescription");
    Add(later.Text("global_literal", "").Text("argument_literal", "late"));
    // The second step would address the source, which has gone. The update must stop before it,
    // hence one change. From here on the test looks at store.root and no longer at user or
    // current.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ChildNames(store.root), "Built-in,Facility");
}

TEST_F(UpdaterFixture, InstructionsComeFromBuiltIn) {
    WFPreset* builtin = store.Source(0);
    WFUpdater updater;
    // Without instructions passed in, Update looks for them in Built-in. None are there yet, and
    // -1 tells this apart from an update that changed nothing.
    EXPECT_EQ(updater.Update(user, 2, nullptr, 1.5), -1);
    WFPreset* older = Named("Old", "Update Instructions");
    older->AddChild(
        StepBuilder("SetDescription").Text("global_literal", "Current").Text("argument_literal", "old").step);
    WFPreset* newer = Named("New", "Update Instructions");
    newer->AddChild(
        StepBuilder("SetDescription").Text("global_literal", "Current").Text("argument_literal", "new").step);
    builtin->AddChild(older);
    // Of two presets with the type for instructions the later one is used, and it alone: the count
    // is 1 and the description ends as "new".
    builtin->AddChild(newer);
    // A last child of another type shows that the choice goes by type and not merely by position.
    builtin->AddChild(Named("Rooms", "Rooms"));
    EXPECT_EQ(updater.Update(user, 2, nullptr, 1.5), 1);
    EXPECT_STREQ(current->description.Text(), "new");
}

}  // namespace
