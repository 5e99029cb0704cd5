/*
 * Checks the usage records made from a run: one for the lens, followed by one for each of its
 * objects. No solve is performed; the tests write the counts and modes into the traces by hand and
 * compare the text fields that come out. Calls to AnalyticsRecords share a static counter for the
 * solve id, so expected ids are worked out from its value just before the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

using Records = std::vector<std::pair<const char*, Lytic>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies the fields as strings in their original order, duplicates included, so that comparing two
// lists also checks the order of the fields.
Fields FieldsOf(const Lytic& record) {
    Fields out;
    for (const auto& [key, value] : record.fields) out.emplace_back(key.Text(), value.Text());
    return out;
}

// The value of the first field named key; "<none>" when there is none.
std::string Value(const Lytic& record, const std::string& key) {
    // A key may occur more than once in a record, and the first one wins; a test that cares about
    // repeats has to walk the fields itself.
    for (const auto& [k, v] : record.fields)
        if (key == k.Text()) return v.Text();
    // Differs from an empty string, which means that the field is there but has no text.
    return "<none>";
}

TEST(SolveAnalytics, OneLensRecordThenOneRecordPerObjectOfTheLens) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    const Pint o = s.AddTrackedObject();
    // A disabled object still gets its own record, so the expected total is three: one lens and
    // two objects.
    s.Mode(o, kSolveDisabled);
    Crank run(&s.phase, &s.stop);
    run.totalIterations = 17;
    ObjTrace& cam = *run.objects[0];
    cam.bundlePoints = 1;
    // Seven of the ten frames count as solved, so the camera's record must show 7 solved and 3
    // unsolved frames.
    cam.bundleFrames = 7;
    cam.points[0]->wantFar = 1;
    // The counter belongs to the class, so other tests in the same process move it on too. A fixed
    // expected id would depend on the order of the tests.
    const int before = Crank::solver_id_counter;
    const Records records = run.AnalyticsRecords(&s.phase);
    const std::string id = std::to_string(before + 1);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[0].first, "SolveLens");
    EXPECT_STREQ(records[1].first, "SolveObj");
    EXPECT_STREQ(records[2].first, "SolveObj");
    Fields lens = FieldsOf(records[0].second);
    ASSERT_EQ(lens.size(), 12u);
    EXPECT_EQ(lens.back().first, "Runtime");
    // The run time differs from one execution to the next, so only its key and its place at the
    // end are checked before it is dropped from the comparison.
    lens.pop_back();
    EXPECT_EQ(lens, (Fields{{"SolveID", id},
                            {"CameraName", "Camera01"},
                            {"Mode", "Fixed"},
                            {"Model", "Classic"},
                            {"Stereo", "no"},
                            {"Survey", "no"},
                            {"VR360", "no"},
                            {"FOVLocks", "no"},
                            {"AnamorphicDistance", "no"},
                            {"AnimatedDistortion", "no"},
                            {"TotalIterations", "17"}}));
    const Fields camera = FieldsOf(records[1].second);
    EXPECT_EQ(camera, (Fields{{"SolveID", id},       {"ObjectName", "Camera01"}, {"Type", "Camera"},
                              {"HpixErr", "0.000"},  {"SolveMode", "Auto"},      {"DirSeedMd", "Undirected"},
                              {"Tripod", "no"},      {"Independent", "no"},      {"NoFarCvt", "no"},
                              {"PathLocks", "no"},   {"DistanceLocks", "no"},    {"FrozenFrames", "no"},
                              {"HoldFrames", "no"},  {"Solved", "yes"},          {"FarTrackers", "1"},
                              {"SeedTrackers", "0"}, {"ConstrainedTrk", "0"},    {"TrkDistanceCns", "0"},
                              {"PeggedTrk", "0"},    {"LinkedTrk", "0"},         {"PolarizedTrk", "0"},
                              {"DisabledTrk", "0"},  {"FillerTrk", "0"},         {"SolvedTrks", "1"},
                              {"UnsolvedTrks", "1"}, {"SolvedFrms", "7"},        {"UnsolvedFrms", "3"}}));
    EXPECT_EQ(Value(records[2].second, "Type"), "ObjInCam");
    EXPECT_EQ(Value(records[2].second, "SolveMode"), "Disabled");
    EXPECT_EQ(Value(records[2].second, "HpixErr"), "0.000");
    EXPECT_EQ(Value(run.AnalyticsRecords(&s.phase)[0].second, "SolveID"), std::to_string(before + 2))
        << "each solve has its own id";
}

TEST(SolveAnalytics, NamesOutOfRangeAndParameterCounts) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    // Set before the run is constructed, so that the lens gets the coefficient tracks which this
    // test counts.
    s.SetI(3, 0, 138, kLensRadial4);
    Crank run(&s.phase, &s.stop);
    LensTrace& lens = *run.lenses[0];
    ASSERT_GT(lens.nCoeffs, 1);
    // With every coefficient in one mode, the fixed count must equal nCoeffs, and the other three
    // counts must be absent instead of being written as zero.
    for (auto& c : lens.coeffs) c->mode = kParmFixed;
    // A mode without a name is written as "Unknown?", whereas the lens type 13 set below gives a
    // Model field with empty text.
    lens.lensMode = 4;
    EXPECT_EQ(Value(run.AnalyticsRecords(&s.phase)[0].second, "FixedParams"), std::to_string(lens.nCoeffs));
    const Lytic record = run.AnalyticsRecords(&s.phase)[0].second;
    for (const char* key : {"KnownParams", "AnimKeyParams", "AnimFrmParams"})
        EXPECT_EQ(Value(record, key), "<none>");
    EXPECT_EQ(Value(record, "Mode"), "Unknown?");
    lens.advLensType = 13;
    EXPECT_EQ(Value(run.AnalyticsRecords(&s.phase)[0].second, "Model"), "");
    // The coefficient list itself stays filled; the count fields follow nCoeffs and disappear when
    // it is zero.
    lens.nCoeffs = 0;
    EXPECT_EQ(Value(run.AnalyticsRecords(&s.phase)[0].second, "FixedParams"), "<none>")
        << "no tracks, no counts";
}

TEST(SolveAnalytics, ALeftEyeNamesItsCameraTwiceAndAnUnsolvedCameraHasNoRecords) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    LensTrace& lens = *run.lenses[0];
    lens.stereoSide = 1;
    lens.dominance = 2;
    const Lytic record = run.AnalyticsRecords(&s.phase)[0].second;
    // Counted by hand because Value would stop at the first of the two equal keys.
    int names = 0;
    for (const auto& [key, value] : record.fields)
        if (std::string(key.Text()) == "CameraName") {
            ++names;
            EXPECT_STREQ(value.Text(), "Camera01");
        }
    EXPECT_EQ(names, 2);
    EXPECT_EQ(Value(record, "Dominance"), "2");
    EXPECT_EQ(Value(record, "IODhold"), "no");
    // The only object is now passive, so even the lens record is left out.
    run.objects[0]->origPassive = 1;
    const int before = Crank::solver_id_counter;
    EXPECT_TRUE(run.AnalyticsRecords(&s.phase).empty());
    // An id is used up even when no records result, so the ids in the records may have gaps.
    EXPECT_EQ(Crank::solver_id_counter, before + 1) << "the counter still advances";
}

}  // namespace
