/*
 * Checks the constants, child rules, defaults, set-up messages and status texts of the registered
 * constraint kinds. A test adds rows to a scene with nine trackers, changes fields and asks again;
 * Check and Status read the row's kind back from the scene and call the description found for it.
 * The answers follow the scene's fields at that moment, so the order of writes and checks inside a
 * test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CnsRows.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsAccess.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/solver/LeafPhase.h"

namespace {

// Field numbers of a tracker, the elements of root 2 that SetTrackerI writes.
constexpr int kTrackerLockBits = 19;
constexpr int kTrackerSolved = 21;
constexpr int kTrackerWantFar = 22;
constexpr int kTrackerGotFar = 35;
constexpr int kTrackerZWT = 36;
// A bit within the lock field, not a field number. It is combined with axis bits: 16 | 7 pegs
// three axes, 16 | 3 two of them.
constexpr int kPegged = 16;

// Nine trackers cover the largest exact count, 8 for Box. First can therefore be asked for at most
// 9.
struct DescScene {
    DescScene() {
        app.NewScene();
        for (int i = 0; i < 9; ++i) trackers.push_back(app.NewTracker(0));
    }
    std::string Name(TkInt t) const {
        RString name;
        app.GetRS(name, 2, t, 0);
        return name.Text();
    }
    void SetTrackerI(TkInt t, int field, int v) { SetInt(&app, v, 2, t, field); }
    // The set-up check's messages for the row, empty when it passes.
    std::string Check(int row) {
        RString kind, messages;
        app.GetRS(kind, kAdvCnsRoot, row, kAdvCnsKind);
        // The row's kind has to be registered, as the lookup gives null for others; the unknown
        // kind X1 below is therefore used just as a child.
        const AdvCnsDescription* d = AdvCnsAccess::GetAdvCnsDescription(kind.Text());
        const int ok = d->IsSetupOK(&app, row, messages);
        // The return value and the text have to agree: 1 exactly when no message was written.
        EXPECT_EQ(ok, messages.Length() == 0 ? 1 : 0);
        return messages.Text();
    }
    std::string Status(int row) {
        RString kind, text;
        app.GetRS(kind, kAdvCnsRoot, row, kAdvCnsKind);
        AdvCnsAccess::GetAdvCnsDescription(kind.Text())->GetTooltip(&app, row, text);
        return text.Text();
    }
    std::vector<RUID> First(int n) const {
        std::vector<RUID> ids;
        for (int i = 0; i < n; ++i) ids.push_back(rows.TrackerId(trackers[i]));
        return ids;
    }

    QvoI app{1, nullptr};
    CnsRows rows{app};
    std::vector<TkInt> trackers;
};

TEST(AdvCnsDescription, SixteenKindsWithTheirConstantsInLookupOrder) {
    struct Kind {
        const char* kind;
        int minTrackers, maxTrackers, minChild, maxChild, far, type, args, panel;
    };
    // One line per kind in registry order, which is alphabetical. A maximum of 1000000 stands for
    // no upper limit: the set-up message of Circle then reads "3 or more" instead of giving a
    // range.
    const Kind kKinds[] = {
        {"Box", 8, 8, 0, 0, 0, 7, 0, 1},
        {"Circle", 3, 1000000, 0, 0, 0, 8, 0, 1},
        {"Cylinder", 6, 1000000, 0, 0, 0, 8, 0, 1},
        {"DistanceRatio", 4, 4, 0, 0, 0, 1, 1, 1},
        {"EvenlySpaced", 2, 1000000, 0, 0, 0, 6, 0, 1},
        {"FarEvenlySpaced", 4, 1000000, 0, 0, 1, 9, 0, 1},
        {"FarStraighten", 2, 1000000, 0, 0, 1, 4, 0, 0},
        {"FlattenPlane", 3, 1000000, 0, 0, 0, 3, 0, 0},
        {"IntersectsAtPoint", 0, 0, 1, 1000000, -2, 5, 0, 1},
        {"MeshLinked", 3, 1000000, 0, 0, 0, 7, 0, 1},
        {"Parallel", 0, 0, 2, 1000000, -2, 1, 0, 0},
        {"Perpendicular", 0, 0, 2, 1000000, -2, 1, 0, 0},
        {"Rectangular", 4, 4, 0, 0, 0, 7, 0, 1},
        {"SameSpacing", 0, 0, 2, 1000000, -2, 1, 0, 0},
        {"Simple 3-4 Trackers", 3, 4, 0, 0, 0, 1, 1, 1},
        {"Straighten", 2, 1000000, 0, 0, 0, 2, 0, 0},
    };
    const auto& registry = AdvCnsRegistry();
    ASSERT_EQ(registry.size(), 16u);
    for (size_t i = 0; i < registry.size(); ++i) {
        const Kind& k = kKinds[i];
        SCOPED_TRACE(k.kind);
        const AdvCnsDescription* d = registry[i];
        EXPECT_STREQ(d->Kind(), k.kind);
        // Getting this same object back also shows that no earlier entry has the same kind.
        EXPECT_EQ(AdvCnsAccess::GetAdvCnsDescription(k.kind), d);
        EXPECT_EQ(d->MinTrackers(), k.minTrackers);
        EXPECT_EQ(d->MaxTrackers(), k.maxTrackers);
        EXPECT_EQ(d->MinChild(), k.minChild);
        EXPECT_EQ(d->MaxChild(), k.maxChild);
        EXPECT_EQ(d->ShouldBeFar(0, 5), k.far);
        EXPECT_EQ(d->ResultType(), k.type);
        EXPECT_EQ(d->NArgVals(), k.args);
        EXPECT_EQ(d->HasOptionsPanel(), k.panel);
        RString tip;
        d->Tooltip(tip);
        EXPECT_GT(tip.Length(), 0);
    }
    EXPECT_EQ(AdvCnsAccess::GetAdvCnsDescription("box"), nullptr);
    RString tip;
    gMeshCnsDesc.TrkTooltip(tip);
    EXPECT_STREQ(tip.Text(), "The trackers with links on the mesh. ");
}

TEST(AdvCnsDescription, ChildTypesOfTheCompoundKinds) {
    for (int type = 0; type <= 9; ++type) {
        SCOPED_TRACE(type);
        // The result types of Straighten (2), FlattenPlane (3) and EvenlySpaced (6) in the table
        // above. Types 4 and 9 of the far kinds are refused by these compound kinds, and
        // IntersectsAtPoint also takes its own type 5.
        const bool lineLike = type == 2 || type == 3 || type == 6;
        EXPECT_EQ(gParallelLinesDesc.IsChildResultTypeOK(type, 0, 2), lineLike ? 1 : 0);
        EXPECT_EQ(gPerpendicularLinesDesc.IsChildResultTypeOK(type, 1, 2), lineLike ? 1 : 0);
        EXPECT_EQ(gIntersectsPtDesc.IsChildResultTypeOK(type, 0, 1), lineLike || type == 5 ? 1 : 0);
        EXPECT_EQ(gSameSpacingDesc.IsChildResultTypeOK(type, 0, 2), type == 6 ? 1 : 0);
        EXPECT_NE(gBoxCnsDesc.IsChildResultTypeOK(type, 0, 1), 0) << "kinds without children accept any";
    }
}

TEST(AdvCnsDescription, NewRowsTakeTheirKindsDefaults) {
    DescScene s;
    const int ratio = s.rows.Add("R1", "DistanceRatio", s.First(4));
    const int simple = s.rows.Add("S1", "Simple 3-4 Trackers", s.First(3));
    gDistanceRatioDesc.InitArgs(&s.app, ratio);
    gSimple34Desc.InitArgs(&s.app, simple);
    EXPECT_EQ(s.app.GetD(kAdvCnsRoot, ratio, kAdvCnsArg0), 1.0);
    EXPECT_EQ(s.app.GetI(kAdvCnsRoot, simple, kAdvCnsOptions), 1);
}

TEST(AdvCnsDescription, SetupMessagesOfCountsAndChildren) {
    DescScene s;
    CnsRows& r = s.rows;
    // Children for the cases below: L1 yields a line (type 2), E1 and E2 even spacing (type 6),
    // and X1 has a kind with no description.
    const int line = r.Add("L1", "Straighten", s.First(3));
    const int spaceA = r.Add("E1", "EvenlySpaced", s.First(3));
    const int spaceB = r.Add("E2", "EvenlySpaced", s.First(2));
    const int odd = r.Add("X1", "NoSuchKind", {});
    struct Case {
        const char* kind;
        std::vector<RUID> members, children;
        const char* message;
    };
    const RUID nothing = 987654321;
    // A child that exists is reported by name, an id that resolves to nothing by its place counted
    // from 1, so list index 1 reads as 2. SameSpacing takes just type 6, which is why L1 fails and
    // E2 passes.
    const Case kCases[] = {
        {"Box", s.First(7), {}, "C1: Should be exactly 8 trackers. "},
        {"Box", s.First(8), {}, ""},
        {"Simple 3-4 Trackers", s.First(5), {}, "C1: Should be 3 to 4 trackers. "},
        {"Circle", s.First(2), {}, "C1: Should be 3 or more trackers. "},
        {"Parallel", s.First(1), {}, "C1: Should not be any trackers on this constraint. "},
        {"Parallel", {}, r.Rows({line}), "C1: Should be 2 or more child constraints. "},
        {"Straighten", s.First(2), r.Rows({line}), "C1: Should not be any child constraints. "},
        {"SameSpacing", {}, r.Rows({spaceA, line}), "C1: Child constraint L1 has the wrong type. "},
        {"SameSpacing", {}, r.Rows({spaceA, spaceB}), ""},
        {"Parallel", {}, r.Rows({line, odd}), "C1: Child constraint X1 has missing return value type function. "},
        {"Parallel", {}, {r.RowId(line), nothing}, "C1: Child constraint 2 names no constraint, change or remove it. "},
        {"Straighten", {r.TrackerId(s.trackers[0]), nothing}, {}, "C1: Member 2 names no tracker, change or remove it. "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.message);
        EXPECT_EQ(s.Check(r.Add("C1", c.kind, c.members, c.children)), c.message);
    }
}

TEST(AdvCnsDescription, SetupMessagesOfTheMembersFarZeroWeightAndPegged) {
    DescScene s;
    const TkInt t = s.trackers[0];
    const std::string name = s.Name(t);
    const std::vector<RUID> one = s.First(2);
    // The two rows share both trackers and ask for opposite far states, so one tracker field can
    // tip one check or the other.
    const int far = s.rows.Add("F1", "FarStraighten", one);
    const int near = s.rows.Add("N1", "Straighten", one);
    // Not solved: the requested far state counts.
    s.SetTrackerI(t, kTrackerWantFar, 1);
    s.SetTrackerI(s.trackers[1], kTrackerWantFar, 1);
    EXPECT_EQ(s.Check(far), "");
    // Both trackers want far here, yet the message names just the first.
    EXPECT_EQ(s.Check(near), "N1: Non-far trackers required, but " + name + " is Far. ");
    // Solved as near: the solved state counts.
    s.SetTrackerI(t, kTrackerSolved, 1);
    // The first tracker still wants far, but its solved state is not far and now decides; the
    // second is unsolved and goes on counting by its request.
    EXPECT_EQ(s.Check(far), "F1: Far trackers expected, but " + name + " is not Far. ");
    s.SetTrackerI(t, kTrackerGotFar, 1);
    EXPECT_EQ(s.Check(far), "");

    s.SetTrackerI(s.trackers[1], kTrackerWantFar, 0);
    s.SetTrackerI(t, kTrackerGotFar, 0);
    EXPECT_EQ(s.Check(near), "");
    // The three axis bits are set (16 | 7 = 23), which counts as fully pegged.
    s.SetTrackerI(t, kTrackerLockBits, kPegged | 7);
    SetInt(&s.app, 1, 0, 11, -1);
    EXPECT_EQ(s.Check(near), "");
    // 16 | 3 = 19 leaves one axis free, and that is refused while scene field 11 is on.
    s.SetTrackerI(t, kTrackerLockBits, kPegged | 3);
    EXPECT_EQ(s.Check(near), "N1: Only some axes of " + name + " are pegged. Peg all or none for constraints. ");
    SetInt(&s.app, 0, 0, 11, -1);
    EXPECT_EQ(s.Check(near), "") << "only while the scene asks for constraints";

    s.SetTrackerI(t, kTrackerZWT, 1);
    // The tracker is still partly pegged, but field 11 is off, so the zero weight is the one thing
    // reported.
    EXPECT_EQ(s.Check(near), "N1: " + name + " is a zero-weighted tracker (ZWT), change or remove it. ");
}

// Rows whose members or ratio make the kind's relation meaningless are refused before the solve.
TEST(AdvCnsDescription, SetupMessagesOfRepeatedMembersAndRatios) {
    DescScene s;
    const std::string a = s.Name(s.trackers[0]), c = s.Name(s.trackers[2]);
    const RUID A = s.rows.TrackerId(s.trackers[0]), B = s.rows.TrackerId(s.trackers[1]),
               C = s.rows.TrackerId(s.trackers[2]), D = s.rows.TrackerId(s.trackers[3]);
    const double nan = std::nan("");
    struct Case {
        const char* kind;
        std::vector<RUID> members;
        double ratio;
        std::string message;
    };
    // DistanceRatio relates the pairs (1, 2) and (3, 4): a repeat inside a pair is refused, one
    // across the pairs is not. EvenlySpaced refuses a repeat even between places that are not
    // neighbours, such as C third and fifth. Its ratio of 0 passes because the ratio rule does not
    // apply to that kind. NaN and infinity get the same message as 0 and -1.
    const Case kCases[] = {
        {"DistanceRatio", {A, B, C, D}, 2, ""},
        {"DistanceRatio", {A, B, A, C}, 1, ""},  // A in both pairs is a real relation
        {"DistanceRatio", {A, A, C, D}, 1, "D1: " + a + " is listed twice. "},
        {"DistanceRatio", {A, B, C, C}, 1, "D1: " + c + " is listed twice. "},
        {"DistanceRatio", {A, B, C, D}, 0, "D1: The ratio should be above 0. "},
        {"DistanceRatio", {A, B, C, D}, -1, "D1: The ratio should be above 0. "},
        {"DistanceRatio", {A, B, C, D}, nan, "D1: The ratio should be above 0. "},
        {"DistanceRatio", {A, B, C, D}, HUGE_VAL, "D1: The ratio should be above 0. "},
        {"EvenlySpaced", {A, B, C}, 0, ""},
        {"EvenlySpaced", {A, A, B}, 0, "D1: " + a + " is listed twice. "},
        {"EvenlySpaced", {A, B, C, D, C}, 0, "D1: " + c + " is listed twice. "},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::string(k.kind) + " " + k.message);
        const int row = s.rows.Add("D1", k.kind, k.members);
        s.rows.SetD(row, kAdvCnsArg0, k.ratio);
        EXPECT_EQ(s.Check(row), k.message);
    }
}

TEST(AdvCnsDescription, StatusTexts) {
    DescScene s;
    const int line = s.rows.Add("L1", "Straighten", s.First(3));
    EXPECT_EQ(s.Status(line), "L1 (Straighten) on 3 trackers. \rEnabled, Not frozen, Weight: 1\rNot solved.\r");

    s.rows.SetI(line, kAdvCnsEnable, 0);
    s.rows.SetI(line, kAdvCnsFreeze, 1);
    s.rows.SetD(line, kAdvCnsWeight, 2.5);
    // The solve code picks the wording: for a line, result 0 is the axis and result 1 the point it
    // goes through.
    s.rows.SetI(line, kAdvCnsSolveCode, kAdvResultLine);
    s.rows.SetVec(line, kAdvCnsResult0, {0, 0, 1});
    s.rows.SetVec(line, kAdvCnsResult0 + 1, {1, 2, 3});
    SetText(&s.app, "0.25 wcu", kAdvCnsRoot, line, kAdvCnsError);
    EXPECT_EQ(s.Status(line),
              "L1 (Straighten) on 3 trackers. \rDisabled, Frozen, Weight: 2.5\r"
              "Infinite line, axis (0, 0, 1)\rthrough (1, 2, 3).\rError: 0.25 wcu");
    SetInt(&s.app, 2, 0, 4, -1);  // Y up: vectors shown as (x, z, y)
    EXPECT_NE(s.Status(line).find("axis (0, 1, 0)\rthrough (1, 3, 2)."), std::string::npos) << s.Status(line);
    // Back to the first axis order, or the box position below would read (1, 3, 2).
    SetInt(&s.app, 0, 0, 4, -1);

    const int round = s.rows.Add("C1", "Circle", s.First(4));
    s.rows.SetI(round, kAdvCnsSolveCode, kAdvResultRound);
    s.rows.SetVec(round, kAdvCnsResult0 + 2, {1.5, 0, 0});
    // The height is the difference of these two ends, 5 - 2 = 3, and the radius is x of result 2.
    s.rows.SetVec(round, kAdvCnsResult0 + 3, {2, 5, 0});
    EXPECT_NE(s.Status(round).find("Cylinder, position ("), std::string::npos) << s.Status(round);
    EXPECT_NE(s.Status(round).find("\rradius/height (1.5,3)\rError: "), std::string::npos) << s.Status(round);
    // With both ends at 0 the height is 0, and the text turns from cylinder to circle.
    s.rows.SetVec(round, kAdvCnsResult0 + 3, {0, 0, 0});
    EXPECT_NE(s.Status(round).find("Circle, position ("), std::string::npos);
    EXPECT_NE(s.Status(round).find("\rradius 1.5\r"), std::string::npos);

    const int box = s.rows.Add("B1", "Box", s.First(8));
    s.rows.SetI(box, kAdvCnsSolveCode, kAdvResultShape);
    s.rows.SetVec(box, kAdvCnsResult0, {1, 2, 3});
    s.rows.SetVec(box, kAdvCnsResult0 + 2, {4, 5, 6});
    EXPECT_EQ(s.Status(box), "B1 (Box) on 8 trackers. \rEnabled, Not frozen, Weight: 1\r"
                             "Box, position (1, 2, 3)\rrotation (0, 0, 0)\rsize (4,5,6)\rError: ");
    // A size of 0 in z makes the box a rectangle, whose text gives two sizes.
    s.rows.SetVec(box, kAdvCnsResult0 + 2, {4, 5, 0});
    EXPECT_NE(s.Status(box).find("Rectangle, position (1, 2, 3)\rrotation (0, 0, 0)\rsize (4,5)\r"),
              std::string::npos)
        << s.Status(box);

    const int plain = s.rows.Add("P1", "Parallel", {}, s.rows.Rows({line, round}));
    // A code that matches no result type gets its own line, and the error line still follows. A
    // row built from children counts them instead of trackers.
    s.rows.SetI(plain, kAdvCnsSolveCode, -3);
    EXPECT_EQ(s.Status(plain), "P1 (Parallel) on 2 child constraints. \rEnabled, Not frozen, Weight: 1\r"
                               "Unknown solve status?\rError: ");
}

}  // namespace
