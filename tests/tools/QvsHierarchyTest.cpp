// qvs-hierarchy on rendered footage: a textured box with a flap hinged on its front right edge, the flap
// a hierarchy child with one free angle, moving by known poses before a still camera.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "HierarchyFootage.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"

namespace {

using namespace boxfootage;

// The box is a cube centred on its own origin, so its side is 2 * kHalf, the size from which the
// tests take its position tolerance.
const Vector kBoxLo = {-kHalf, -kHalf, -kHalf}, kBoxHi = {kHalf, kHalf, kHalf};
// The flap in its own coordinates: hinged along its y axis, continuing the box's front face to the right.
const Vector kFlapLo = {0, -0.4, -0.06}, kFlapHi = {0.5, 0.4, 0};
// Index of the hinge among the six DOFs, 0 to 5, and at the same time its offset into the per-DOF
// fields: the lower limit is field 68 + 4 = 72, the upper limit 74 + 4 = 78 and the enable bins 87
// + 4 = 91. Where the tool prints DOF 4 about the flap, it means this one.
constexpr int kFlapAngle = 4;
const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                             {0, 0, 0}};  // the DOF of the flap's rotation about its y axis

// The angle is 0 at frame 0 and 0.32 at frame 4, the last frame, so the motion stays well inside
// the limits of -1.5 and 1.5 that the footage sets.
double FlapAngle(int f) { return 0.08 * f; }

// Returns the tool's exit status and leaves what it printed in out. The arguments go into the
// command line as they stand, so the caller puts the spaces between IN, OUT and the options.
int RunHierarchy(const std::string& arguments, std::string* out) {
    return RunTool(std::string(QVS_HIERARCHY) + " " + arguments, out);
}

// The footage as a 16-bit gray PNG sequence and the scene that tracks it, keyed at one frame.
struct HierarchyFootage {
    // The box is added before the flap, which makes them objects 1 and 2 next to the camera,
    // object 0; the tests look for these numbers in the tool's messages. The order of the steps
    // matters further down too: FlapNet builds its element tree from app, so link and rest
    // transform must be stored before it runs, and WriteFrame draws from the poses that FlapNet
    // and BoxPose gave.
    explicit HierarchyFootage(const std::string& folder) : folder(folder) {
        app.NewScene();
        ++app.undoSuppress;
        focal = SetUpCamera(app);
        box = AddCuboidObject(app, kBoxLo, kBoxHi, BoxPose(0));
        flap = AddCuboidObject(app, kFlapLo, kFlapHi, kIdentity);
        Link(app, box, flap);
        // Puts the hinge 0.1 to the right of the box's side and level with its front face, in the
        // box's coordinates. The flap reaches from z = -0.06 to 0 about the hinge, so at angle 0
        // its front lies in the plane z = kHalf, flush with the box.
        Transform rest = kIdentity;
        rest.t[0] = kHalf + 0.1;
        rest.t[2] = kHalf;
        app.Set(DT_XFM, &rest, sizeof rest, 3, flap, 67);
        // Only the hinge angle is free; the flap does not affect the box (no field 66 bin).
        for (int dof = 0; dof < 6; ++dof) {
            // Of fields 87 to 92 only field 91 gets a set bit; the other five DOFs are written as
            // 0, so a solve may not move the flap off its hinge.
            const uint32_t bin = dof == kFlapAngle ? 0x80000000u : 0u;
            app.Set(DT_ENAKEY, &bin, 4, 3, flap, 87 + dof, 0);
        }
        // Its patches turn with it.
        const int turning = 1;
        app.Set(DT_INT, &turning, 4, 3, flap, 113);
        // Fields 72 and 78. Both are finite and in order, as the tool demands before it runs; the
        // refusal test breaks these rules one at a time.
        const double lower = -1.5, upper = 1.5;
        app.Set(DT_DBL, &lower, sizeof lower, 3, flap, 68 + kFlapAngle);
        app.Set(DT_DBL, &upper, sizeof upper, 3, flap, 74 + kFlapAngle);
        for (int f = 0; f < kFrames; ++f) {
            boxPose.push_back(BoxPose(f));
            flapPose.push_back(FlapNet(f));
        }
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and so
        // cannot be used in a constructor.
        for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(WriteFrame(f));
        const std::string file = FramePath(0);
        // The length counts the closing zero byte. The scene names just the first image; with the
        // count in field 68 that stands for the whole sequence.
        app.Set(DT_STR, file.c_str(), static_cast<int>(file.size() + 1), 1, 0, 0);
        const int count = kFrames, words = 1;
        app.Set(DT_INT, &count, 4, 1, 0, 68);
        // Frames read and prepared in 16 bits: 8-bit steps are coarse for the smooth textures.
        app.Set(DT_INT, &words, 4, 1, 0, 12);
        app.Set(DT_INT, &words, 4, 1, 0, 77);
    }

    // The flap's true net transform at frame f, composed as the element tree composes it.
    Transform FlapNet(int f) {
        // The tree starts at the box, so the flap is its first child; at(0) throws if the link
        // between the two was not made. The root's net is set by hand to the box's true pose,
        // which leaves the child's net to be derived from it.
        JeoElement root(&app, box, nullptr);
        root.net = BoxPose(f);
        JeoElement& child = *root.children.at(0);
        // Clears what the element read from the scene, so that the hinge angle is the one value
        // that moves the flap away from its rest. UpdateNode has to come after both assignments,
        // since net is read straight after it.
        std::fill(std::begin(child.values), std::end(child.values), 0.0);
        child.values[kFlapAngle] = FlapAngle(f);
        child.UpdateNode(false);
        return child.net;
    }

    std::string FramePath(int f) const {
        // Files count from 1 and frames from 0: frame 0 is shot_001.png and frame 2 is
        // shot_003.png, the name that the test of an unreadable frame expects in the output.
        char name[32];
        std::snprintf(name, sizeof name, "/shot_%03d.png", f + 1);
        return folder + name;
    }

    // Needs boxPose[f] and flapPose[f] to be filled. Both cuboids go to Render in one list, so
    // that a pixel is decided with the two of them in view.
    bool WriteFrame(int f) const {
        const std::vector<PlacedCuboid> shown = {{boxPose[f], kBoxLo, kBoxHi, 0},
                                                 {flapPose[f], kFlapLo, kFlapHi, 1}};
        std::vector<uint16_t> words;
        // Rows run outermost, giving the row by row order of a one-channel image. Render's value
        // is scaled so that 1 becomes 65535 and is rounded to the nearest step; a value outside 0
        // to 1 would wrap in the cast to 16 bits.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                words.push_back(static_cast<uint16_t>(std::lround(Render(shown, focal, x, y) * 65535)));
        return sequencefiles::WritePng16(FramePath(f), kWidth, kHeight, 1, words);
    }

    // The scene keyed at frame key (the flap's key frame too) at the true poses, written to in.qvs.
    std::string WriteScene(int key) {
        for (Pint o : {box, flap}) {
            // Comes before the next call so that key 0 ends up set by both, and a later key, such
            // as 4 for the backward run, is not joined by a key frame at 0.
            app.SetObjJeoKeyFrame(o, 0, key == 0);
            app.SetObjJeoKeyFrame(o, key, true);
            app.SetObjXFKey(o, key, {o == box ? boxPose[key] : flapPose[key], 2, 63}, 0, -1);
        }
        return Save();
    }

    // The scene as it is now, written to in.qvs.
    std::string Save() {
        // The path is the same at each call, so a later Save replaces the scene and a path
        // returned earlier then leads to the new one.
        const std::string path = folder + "/in.qvs";
        EXPECT_TRUE(scenefiles::SaveTree(*app.root, path));
        return path;
    }

    std::string folder;
    // The scene being built. Edits made here reach the tool only through Save or WriteScene.
    QvoI app{1, nullptr};
    double focal = 1;
    Pint box = -1, flap = -1;
    // Ground truth, indexed by frame from 0 to kFrames - 1.
    std::vector<Transform> boxPose, flapPose;
};

// The solved net transforms of o in the scene file at path, frames first to last.
std::vector<Transform> Solved(const std::string& path, Pint o, int first, int last) {
    // Loads the file into a scene of its own, so the poses come from what the tool wrote and not
    // from the footage's app. Element 0 of the result is frame first, not frame 0.
    QvoI scene(1, nullptr);
    EXPECT_EQ(scene.Load(path.c_str()), 0);
    std::vector<Transform> poses;
    for (int f = first; f <= last; ++f) poses.push_back(scene.GetObjTrans(o, f));
    return poses;
}

// The error of o at frame f in the scene file at path (field 103).
float FrameError(const std::string& path, Pint o, int f) {
    QvoI scene(1, nullptr);
    EXPECT_EQ(scene.Load(path.c_str()), 0);
    // Stays -1 if the read fails, so a caller that expects an error above 0 or equal to 0 fails as
    // well, instead of passing on a missing value.
    float error = -1;
    EXPECT_TRUE(ReadElement(&scene, 3, o, 103, f, &error, sizeof error));
    return error;
}

// Each pose within 0.5 degrees and 0.5 % of the size.
void ExpectNear(const std::vector<Transform>& got, const std::vector<Transform>& truth, int first,
                double size) {
    // got starts at frame first while truth starts at frame 0, hence the shifted index: with first
    // = 2, got[1] is held against truth[3]. For the flap size is 0.4 + 0.4 = 0.8, which allows a
    // distance of 0.004. An empty got compares nothing.
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(first + int(k));
        EXPECT_LT(AngleBetween(got[k], truth[first + k]) * 180 / M_PI, 0.5);
        EXPECT_LT(Distance(got[k], truth[first + k]), 0.005 * size);
    }
}

// Solves the same scene with one and with three threads, checks both against the truth and then
// against each other. Frame 0 is the key frame and is given, so the four solved frames are 1 to 4.
TEST(QvsHierarchy, TracksABoxAndItsFlapForwardTheSameOnAnyThreadCount) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(0);
    std::vector<std::vector<Transform>> runs;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const std::string outPath = folder + "/out" + std::to_string(threads) + ".qvs";
        std::string out;
        ASSERT_EQ(RunHierarchy(in + " " + outPath + " --threads " + std::to_string(threads), &out), 0) << out;
        EXPECT_NE(out.find("hierarchy tracked from key frame 0 to frame 4"), std::string::npos) << out;
        EXPECT_NE(out.find("frame 4: solved"), std::string::npos) << out;
        EXPECT_NE(out.find("object 1: 4 frames solved, 0 not solved\n"), std::string::npos) << out;
        const std::vector<Transform> box = Solved(outPath, footage.box, 1, kFrames - 1),
                                     flap = Solved(outPath, footage.flap, 1, kFrames - 1);
        ExpectNear(box, footage.boxPose, 1, 2 * kHalf);
        ExpectNear(flap, footage.flapPose, 1, kFlapHi.y - kFlapLo.y);
        // A run is stored as the box's four poses followed by the flap's four, so an index k of 5
        // in the comparison below means the flap at frame 2.
        runs.push_back(box);
        runs.back().insert(runs.back().end(), flap.begin(), flap.end());
        EXPECT_GT(FrameError(outPath, footage.flap, 1), 0) << "the flap's own solve";
    }
    // Compares bytes, not values within a tolerance: even 0.0 against -0.0 would fail, so the
    // thread count may not change a single bit of a pose.
    for (size_t k = 0; k < runs[0].size(); ++k)
        EXPECT_EQ(std::memcmp(&runs[0][k], &runs[1][k], sizeof(Transform)), 0) << k;
}

TEST(QvsHierarchy, AFlapThatAffectsTheBoxIsSolvedTogetherWithIt) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const uint32_t on = 0x80000000u;
    // Turns on the field 66 bin that the footage leaves off. It has to precede WriteScene, which
    // saves the scene the tool reads.
    footage.app.Set(DT_ENAKEY, &on, 4, 3, footage.flap, 66, 0);
    const std::string in = footage.WriteScene(0);
    std::string out;
    ASSERT_EQ(RunHierarchy(in + " " + folder + "/out.qvs --frames 0-2", &out), 0) << out;
    ExpectNear(Solved(folder + "/out.qvs", footage.box, 1, 2), footage.boxPose, 1, 2 * kHalf);
    ExpectNear(Solved(folder + "/out.qvs", footage.flap, 1, 2), footage.flapPose, 1, kFlapHi.y - kFlapLo.y);
    // FrameError also demands that the element can be read, so this asks for a stored error of 0,
    // not for a missing one.
    EXPECT_EQ(FrameError(folder + "/out.qvs", footage.flap, 1), 0) << "the box's solve carries the error";
    EXPECT_GT(FrameError(folder + "/out.qvs", footage.box, 1), 0);
}

// The scene is keyed at frame 4 alone, and the run goes from there down to frame 2. Frames 3 and 2
// are the ones solved, so the poses are compared from frame 2 up to 3.
TEST(QvsHierarchy, TracksBackwardFromTheLastKeyOverTheFramesAskedFor) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(kFrames - 1);
    std::string out;
    ASSERT_EQ(RunHierarchy(in + " " + folder + "/out.qvs --backward --frames 2-4", &out), 0) << out;
    EXPECT_NE(out.find("from key frame 4 to frame 2, backward"), std::string::npos) << out;
    // Frame 1 lies outside the range asked for and must not be reported at all.
    EXPECT_EQ(out.find("frame 1:"), std::string::npos) << out;
    ExpectNear(Solved(folder + "/out.qvs", footage.box, 2, 3), footage.boxPose, 2, 2 * kHalf);
    ExpectNear(Solved(folder + "/out.qvs", footage.flap, 2, 3), footage.flapPose, 2, kFlapHi.y - kFlapLo.y);
}

// The refusals of the common frame (IN not loaded, OUT naming IN, a bad range) are qvs-track's; these are
// the hierarchy run's own.
TEST(QvsHierarchy, RefusesWithAMessageAndWritesNothing) {
    // The steps build on one another: what an earlier step did to the footage or the scene is
    // still in place for the later ones.
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(0), out = folder + "/out.qvs";
    auto expectRefused = [&](const std::string& arguments, const char* says) {
        std::string printed;
        EXPECT_EQ(RunHierarchy(arguments, &printed), 1) << printed;
        EXPECT_NE(printed.find(says), std::string::npos) << printed;
        EXPECT_EQ(printed.find("hierarchy tracked"), std::string::npos) << printed;
        // Checks the out.qvs path in all calls, also in those whose arguments do not name it, so
        // that no call leaves a file there for the next.
        EXPECT_FALSE(std::filesystem::exists(out));
    };
    expectRefused(in, "usage: qvs-hierarchy IN.qvs OUT.qvs");
    // Opening a FIFO for writing blocks until a reader arrives, so the tool has to look at the
    // file type first; otherwise this test would hang rather than fail.
    ASSERT_EQ(mkfifo((folder + "/fifo.qvs").c_str(), 0644), 0);
    expectRefused(in + " " + folder + "/fifo.qvs", "fifo.qvs: it is not a regular file");
    std::remove(footage.FramePath(0).c_str());
    expectRefused(in + " " + out, "could not be opened");
    const int mode = 0;
    // Takes both objects out of the solve mode that the hierarchy run looks for. The first image
    // is still gone, so the message about the objects has to appear even though the footage could
    // not be opened.
    for (Pint o : {footage.box, footage.flap}) footage.app.Set(DT_INT, &mode, 4, 3, o, 15);
    // Writes over the file that in already names; without it the tool would read the scene with
    // the old modes.
    footage.WriteScene(0);
    expectRefused(in + " " + out, "no hierarchy object (solve mode 10 with a mesh) to track");
}

// A frame that cannot be read is not solved; the rest are, and OUT is written.
TEST(QvsHierarchy, AnUnreadableFrameFailsTheRunButOutIsWritten) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(0);
    // Damages one image in the middle of the run, frame 2, so there are frames before and after
    // it.
    sequencefiles::Truncate(footage.FramePath(2), 80);
    std::string out;
    EXPECT_EQ(RunHierarchy(in + " " + folder + "/out.qvs", &out), 1) << out;
    EXPECT_NE(out.find("shot_003.png: "), std::string::npos) << out;
    EXPECT_NE(out.find("could not be read"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(folder + "/out.qvs"));
    // Frame 1 comes before the damaged image and must be as exact as in an undamaged run.
    ExpectNear(Solved(folder + "/out.qvs", footage.box, 1, 1), footage.boxPose, 1, 2 * kHalf);
}

// Whether the scene file at path holds a key (val 2) of o at frame f.
bool KeyedAt(const std::string& path, Pint o, int f) {
    QvoI scene(1, nullptr);
    EXPECT_EQ(scene.Load(path.c_str()), 0);
    HexKey key{};
    // The count is tested first, so a frame past the end of the keys gives false without a read. A
    // key that exists but has another val does not count either.
    return f < scene.GetCount(3, o, 6) && ReadElement(&scene, 3, o, 6, f, &key, sizeof key) && key.val == 2;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Settings that are not finite or not ordered, and runs with nothing to track: refused before the run,
// naming the object and the field, with no OUT written.
TEST(QvsHierarchy, RefusesHostileSettingsAndRunsWithNothingToTrack) {
    // One folder serves all rows, since none of them harms the images and none may write OUT. If a
    // row did write it, the rows after it would fail too.
    const std::string folder = scenefiles::TestFolder();
    using Edit = std::function<void(HierarchyFootage&)>;
    auto setDouble = [](QvoI& app, Pint o, int field, double v) {
        app.Set(DT_DBL, &v, sizeof v, 3, o, field);
    };
    const struct {
        const char* name;
        Edit edit;
        // Value of --frames. The footage ends at frame 4, so for 5-10 the tool cuts the end to 4
        // and reports the empty range as frames 5 to 4.
        const char* frames;
        const char* says;
    } kCases[] = {
        {"keyed pose not finite",
         [](HierarchyFootage& h) {
             // Starts from the true pose and spoils a single number, so nothing but that number
             // can cause the refusal.
             Transform pose = h.boxPose[0];
             pose.t[1] = kNaN;
             h.app.SetObjXFKey(h.box, 0, {pose, 2, 63}, 0, -1);
         },
         "0-3", "object 1: its keyed pose at frame 0 (field 6) is not finite"},
        {"rest transform not finite",
         [](HierarchyFootage& h) {
             Transform rest = kIdentity;
             rest.r[1][1] = kNaN;
             h.app.Set(DT_XFM, &rest, sizeof rest, 3, h.flap, 67);
         },
         "0-3", "object 2: its rest transform (field 67) is not finite"},
        {"lower limit not finite", [&](HierarchyFootage& h) { setDouble(h.app, h.box, 68, kNaN); }, "0-3",
         "object 1: the lower limit of DOF 0 (field 68) is not finite"},
        {"upper limit infinite",
         [&](HierarchyFootage& h) { setDouble(h.app, h.flap, 74 + kFlapAngle, HUGE_VAL); }, "0-3",
         "object 2: the upper limit of DOF 4 (field 78) is not finite"},
        {"limits inverted",
         [&](HierarchyFootage& h) {
             // Both limits are finite, so only a comparison of the two, 1 above -1, can refuse
             // this row.
             setDouble(h.app, h.box, 68, 1);
             setDouble(h.app, h.box, 74, -1);
         },
         "0-3", "object 1: the lower limit of DOF 0 (field 68) lies above its upper limit (field 74)"},
        {"lock value not finite", [](HierarchyFootage& h) { h.app.SetObjJeoLock(h.flap, 1, 2, kNaN); }, "0-3",
         "object 2: the lock value of DOF 1 (field 81) at frame 2 is not finite"},
        {"overscan not finite", [&](HierarchyFootage& h) { setDouble(h.app, h.box, 110, kNaN); }, "0-3",
         "object 1: its overscan (field 110) is not finite"},
        {"careful filter width not finite",
         [&](HierarchyFootage& h) {
             const int careful = 1;
             h.app.Set(DT_INT, &careful, 4, 3, h.box, 111);
             setDouble(h.app, h.box, 112, kNaN);
         },
         "0-3", "object 1: its careful filter width (field 112) is not a finite width"},
        {"camera field of view not finite",
         [](HierarchyFootage& h) {
             const FovKey fov = {kNaN, 1, 1};
             h.app.Set(DT_FOVKEY, &fov, sizeof fov, 3, 0, objf::kSolvedFov, 0);
         },
         "0-3", "camera 0: its field of view at frame 0 is not an angle from 0 to 180 degrees"},
        {"camera path not finite at a frame asked for",
         [](HierarchyFootage& h) {
             // Frame 3 is the last of the range 0-3, so the check of the camera's path has to
             // include the end of the range.
             Transform still = kIdentity;
             still.t[2] = kNaN;
             h.app.SetObjXFKey(0, 3, {still, 2, 63}, 1, -1);
         },
         "0-3", "camera 0: its path at frame 3 (field 6) is not finite"},
        {"no key frame in the frames asked for", [](HierarchyFootage&) {}, "1-3",
         "object 1: no key frame in frames 1 to 3; nothing to track"},
        {"frames asked for past the footage", [](HierarchyFootage&) {}, "5-10",
         "object 1: no frame to track in frames 5 to 4"},
        {"only key frame at INT_MAX",
         [](HierarchyFootage& h) {
             // Removes the key frame that WriteScene(0) set, which would otherwise lie in the
             // range and be tracked from. With the key at INT_MAX, adding 1 to reach the next
             // frame would overflow an int.
             h.app.SetObjJeoKeyFrame(h.box, 0, false);
             h.app.SetObjJeoKeyFrame(h.box, std::numeric_limits<int>::max(), true);
         },
         "0-4", "object 1: no key frame in frames 0 to 4; nothing to track"},
        {"key frame at the last frame", [](HierarchyFootage& h) { h.app.SetObjJeoKeyFrame(h.box, 4, true); },
         "4-4", "object 1: no frame after key frame 4 in frames 4 to 4; nothing to track"},
        {"hierarchy parent is the camera",
         [](HierarchyFootage& h) {
             // The parent is stored as an RUID and not as an object number, so the camera's own
             // has to be fetched before the box can point to it.
             const RUID camera = h.app.GetRUID(3, 0, 58);
             h.app.Set(DT_RUID, &camera, sizeof camera, 3, h.box, 65);
         },
         "0-3", "object 1: its hierarchy parent (field 65) is camera 0; nothing to track"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HierarchyFootage footage(folder);
        // Writes the true keys before the edit, so that the edit is not overwritten; Save then
        // stores the edited scene under the same path.
        footage.WriteScene(0);
        c.edit(footage);
        const std::string in = footage.Save(), out = folder + "/out.qvs";
        std::string printed;
        EXPECT_EQ(RunHierarchy(in + " " + out + " --frames " + c.frames, &printed), 1) << printed;
        EXPECT_NE(printed.find(std::string("qvs-hierarchy: ") + c.says), std::string::npos) << printed;
        // A line for frame 1 would mean that solving had begun before the setting was refused.
        EXPECT_EQ(printed.find("frame 1:"), std::string::npos) << printed;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Frames whose solve failed, could not be read or had nothing to track: each named in its line with why,
// keeping the key it had (none), and failing the run; OUT is written with what was solved.
TEST(QvsHierarchy, FailedFramesKeepTheirKeysAndFailTheRun) {
    const std::string folder = scenefiles::TestFolder();
    using Edit = std::function<void(HierarchyFootage&)>;
    auto meshOf = [](HierarchyFootage& h, Pint o) { return h.app.GetObjMesh(o, 0); };
    const struct {
        const char* name;
        Edit edit;
        // The frames expected to stay without a key; those of 1 to 3 not listed must have one
        // after the run.
        std::vector<int> failed;  // frames of 1 to 3 that fail
        const char* says;
    } kCases[] = {
        {"a frame that is a FIFO",
         [](HierarchyFootage& h) {
             std::remove(h.FramePath(2).c_str());
             // Opening a FIFO for reading blocks while it has no writer, so the tool must turn it
             // down before opening it. The ASSERT leaves just this lambda, not the test.
             ASSERT_EQ(mkfifo(h.FramePath(2).c_str(), 0644), 0);
         },
         {2},
         "frame 2: not solved, the frame could not be read"},
        {"the key frame could not be read",
         [](HierarchyFootage& h) {
             // Moves the key frame to 1, then breaks that image. Frame 1 keeps the pose key
             // written here, so it does not count as failed; frames 2 and 3 have no samples to
             // follow. The pose key at frame 0 remains from the first WriteScene, which the last
             // check of the loop relies on.
             h.WriteScene(1);
             sequencefiles::Truncate(h.FramePath(1), 80);
         },
         {2, 3},
         "frame 2: not solved, object 1: every sample was lost"},
        {"samples leave the image cut",
         [](HierarchyFootage& h) {
             // Sets the overscan of the box alone, yet the flap is expected to lose the same
             // frames.
             const double none = 0;
             h.app.Set(DT_DBL, &none, sizeof none, 3, h.box, 110);
         },
         {1, 2, 3},
         "frame 1: not solved, object 1: samples left the image"},
        {"a mesh without vertices or facets",
         [&](HierarchyFootage& h) { h.app.ClearMeshGeometry(meshOf(h, h.box)); },
         {1, 2, 3},
         "frame 1: not solved, object 1: nothing of it to track (no surface to sample, no tracker)"},
        {"facets naming vertices that do not exist",
         [&](HierarchyFootage& h) {
             const Mint m = meshOf(h, h.box);
             for (int k = 0; k < h.app.GetCount(kMeshRoot, m, kMeshFacets); ++k) {
                 // Even facets name vertex 1000000, past the end, and odd ones vertex -7, before
                 // the start, so both ends of the index check are met. The other two corners, 0
                 // and 1, are ordinary.
                 const MeshFace bad = {0, {k % 2 ? -7 : 1000000, 0, 1}};
                 h.app.Set(DT_FACE, &bad, sizeof bad, kMeshRoot, m, kMeshFacets, k);
             }
         },
         {1, 2, 3},
         "frame 1: not solved, object 1: nothing of it to track"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: the footage of a row may hold a FIFO.
        const std::string rowFolder = folder + "/" + std::to_string(&c - kCases);
        std::filesystem::create_directory(rowFolder);
        HierarchyFootage footage(rowFolder);
        footage.WriteScene(0);
        c.edit(footage);
        const std::string in = footage.Save(), out = rowFolder + "/out.qvs";
        std::string printed;
        EXPECT_EQ(RunHierarchy(in + " " + out + " --frames 0-3", &printed), 1) << printed;
        EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
        // The wording does not change for one frame: a row with {2} expects "1 frames could not be
        // solved".
        const std::string count = std::to_string(c.failed.size()) + " frames could not be solved";
        EXPECT_NE(printed.find(count), std::string::npos) << printed;
        ASSERT_TRUE(std::filesystem::exists(out)) << printed;
        for (int f = 1; f <= 3; ++f) {
            const bool failed = std::find(c.failed.begin(), c.failed.end(), f) != c.failed.end();
            // Parent and child are judged alike: a frame in which the box fails must leave the
            // flap without a key too.
            for (Pint o : {footage.box, footage.flap})
                EXPECT_EQ(KeyedAt(out, o, f), !failed) << "frame " << f << ", object " << o;
        }
        EXPECT_TRUE(KeyedAt(out, footage.box, 0)) << "the key frame keeps its key";
    }
}

// A frame whose error jumps (here a frame that shows nothing of the box) is solved, keyed and called
// doubtful, in its line and in the summary; the run succeeds.
TEST(QvsHierarchy, AFrameWhoseErrorJumpsIsDoubtful) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(0), out = folder + "/out.qvs";
    // A uniform image at 0x3333 of 0xFFFF, one fifth of full brightness, with no texture to match.
    // The cast makes the product a size_t before the multiplication.
    const std::vector<uint16_t> flat(size_t(kWidth) * kHeight, 0x3333);
    // Replaces the image after the scene was saved, which works because the scene holds the path
    // and not the pixels. Frame 3 ends the range, so no later frame is solved from it.
    ASSERT_TRUE(sequencefiles::WritePng16(footage.FramePath(3), kWidth, kHeight, 1, flat));
    std::string printed;
    EXPECT_EQ(RunHierarchy(in + " " + out + " --frames 0-3", &printed), 0) << printed;
    const size_t line = printed.find("frame 3: solved, error ");
    // Fatal, because substr below throws when its start is npos.
    ASSERT_NE(line, std::string::npos) << printed;
    // Cuts out the line of frame 3, so a doubtful mark on another frame's line cannot satisfy the
    // check.
    EXPECT_NE(printed.substr(line, printed.find('\n', line) - line).find("; doubtful: error "),
              std::string::npos)
        << printed;
    // The doubtful frame is still counted among the 3 solved. The 3 at the end is a frame number,
    // and the line break after it shows that no other frame is listed.
    EXPECT_NE(printed.find("object 1: 3 frames solved, 0 not solved, doubtful frames: 3\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(KeyedAt(out, footage.box, 3));
}

}  // namespace
