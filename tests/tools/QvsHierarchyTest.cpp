// qvs-hierarchy on rendered footage: a textured box with a flap hinged on its front right edge, the flap
// a hierarchy child with one free angle, moving by known poses before a still camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "HierarchyFootage.h"

namespace {

using namespace boxfootage;

const Vector kBoxLo = {-kHalf, -kHalf, -kHalf}, kBoxHi = {kHalf, kHalf, kHalf};
// The flap in its own coordinates: hinged along its y axis, continuing the box's front face to the right.
const Vector kFlapLo = {0, -0.4, -0.06}, kFlapHi = {0.5, 0.4, 0};
constexpr int kFlapAngle = 4;
const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                             {0, 0, 0}};  // the DOF of the flap's rotation about its y axis

double FlapAngle(int f) { return 0.08 * f; }

int RunHierarchy(const std::string& arguments, std::string* out) {
    return RunTool(std::string(QVS_HIERARCHY) + " " + arguments, out);
}

// The footage as a 16-bit gray PNG sequence and the scene that tracks it, keyed at one frame.
struct HierarchyFootage {
    explicit HierarchyFootage(const std::string& folder) : folder(folder) {
        app.NewScene();
        ++app.undoSuppress;
        focal = SetUpCamera(app);
        box = AddCuboidObject(app, kBoxLo, kBoxHi, BoxPose(0));
        flap = AddCuboidObject(app, kFlapLo, kFlapHi, kIdentity);
        Link(app, box, flap);
        Transform rest = kIdentity;
        rest.t[0] = kHalf + 0.1;
        rest.t[2] = kHalf;
        app.Set(DT_XFM, &rest, sizeof rest, 3, flap, 67);
        // Only the hinge angle is free; the flap does not affect the box (no field 66 bin).
        for (int dof = 0; dof < 6; ++dof) {
            const uint32_t bin = dof == kFlapAngle ? 0x80000000u : 0u;
            app.Set(DT_ENAKEY, &bin, 4, 3, flap, 87 + dof, 0);
        }
        // Its patches turn with it.
        const int turning = 1;
        app.Set(DT_INT, &turning, 4, 3, flap, 113);
        const double lower = -1.5, upper = 1.5;
        app.Set(DT_DBL, &lower, sizeof lower, 3, flap, 68 + kFlapAngle);
        app.Set(DT_DBL, &upper, sizeof upper, 3, flap, 74 + kFlapAngle);
        for (int f = 0; f < kFrames; ++f) {
            boxPose.push_back(BoxPose(f));
            flapPose.push_back(FlapNet(f));
        }
        for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(WriteFrame(f));
        const std::string file = FramePath(0);
        app.Set(DT_STR, file.c_str(), static_cast<int>(file.size() + 1), 1, 0, 0);
        const int count = kFrames, words = 1;
        app.Set(DT_INT, &count, 4, 1, 0, 68);
        // Frames read and prepared in 16 bits: 8-bit steps are coarse for the smooth textures.
        app.Set(DT_INT, &words, 4, 1, 0, 12);
        app.Set(DT_INT, &words, 4, 1, 0, 77);
    }

    // The flap's true net transform at frame f, composed as the element tree composes it.
    Transform FlapNet(int f) {
        JeoElement root(&app, box, nullptr);
        root.net = BoxPose(f);
        JeoElement& child = *root.children.at(0);
        std::fill(std::begin(child.values), std::end(child.values), 0.0);
        child.values[kFlapAngle] = FlapAngle(f);
        child.UpdateNode(false);
        return child.net;
    }

    std::string FramePath(int f) const {
        char name[32];
        std::snprintf(name, sizeof name, "/shot_%03d.png", f + 1);
        return folder + name;
    }

    bool WriteFrame(int f) const {
        const std::vector<PlacedCuboid> shown = {{boxPose[f], kBoxLo, kBoxHi, 0},
                                           {flapPose[f], kFlapLo, kFlapHi, 1}};
        std::vector<uint16_t> words;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                words.push_back(static_cast<uint16_t>(std::lround(Render(shown, focal, x, y) * 65535)));
        return sequencefiles::WritePng16(FramePath(f), kWidth, kHeight, 1, words);
    }

    // The scene keyed at frame key (the flap's key frame too) at the true poses, written to in.qvs.
    std::string WriteScene(int key) {
        for (Pint o : {box, flap}) {
            app.SetObjJeoKeyFrame(o, 0, key == 0);
            app.SetObjJeoKeyFrame(o, key, true);
            app.SetObjXFKey(o, key, {o == box ? boxPose[key] : flapPose[key], 2, 63}, 0, -1);
        }
        const std::string path = folder + "/in.qvs";
        EXPECT_TRUE(scenefiles::SaveTree(*app.root, path));
        return path;
    }

    std::string folder;
    QvoI app{1, nullptr};
    double focal = 1;
    Pint box = -1, flap = -1;
    std::vector<Transform> boxPose, flapPose;
};

// The solved net transforms of o in the scene file at path, frames first to last.
std::vector<Transform> Solved(const std::string& path, Pint o, int first, int last) {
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
    float error = -1;
    EXPECT_TRUE(ReadElement(&scene, 3, o, 103, f, &error, sizeof error));
    return error;
}

// Each pose within 0.5 degrees and 0.5 % of the size.
void ExpectNear(const std::vector<Transform>& got, const std::vector<Transform>& truth, int first,
                double size) {
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(first + int(k));
        EXPECT_LT(AngleBetween(got[k], truth[first + k]) * 180 / M_PI, 0.5);
        EXPECT_LT(Distance(got[k], truth[first + k]), 0.005 * size);
    }
}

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
        const std::vector<Transform> box = Solved(outPath, footage.box, 1, kFrames - 1),
                                     flap = Solved(outPath, footage.flap, 1, kFrames - 1);
        ExpectNear(box, footage.boxPose, 1, 2 * kHalf);
        ExpectNear(flap, footage.flapPose, 1, kFlapHi.y - kFlapLo.y);
        runs.push_back(box);
        runs.back().insert(runs.back().end(), flap.begin(), flap.end());
        EXPECT_GT(FrameError(outPath, footage.flap, 1), 0) << "the flap's own solve";
    }
    for (size_t k = 0; k < runs[0].size(); ++k)
        EXPECT_EQ(std::memcmp(&runs[0][k], &runs[1][k], sizeof(Transform)), 0) << k;
}

TEST(QvsHierarchy, AFlapThatAffectsTheBoxIsSolvedTogetherWithIt) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const uint32_t on = 0x80000000u;
    footage.app.Set(DT_ENAKEY, &on, 4, 3, footage.flap, 66, 0);
    const std::string in = footage.WriteScene(0);
    std::string out;
    ASSERT_EQ(RunHierarchy(in + " " + folder + "/out.qvs --frames 0-2", &out), 0) << out;
    ExpectNear(Solved(folder + "/out.qvs", footage.box, 1, 2), footage.boxPose, 1, 2 * kHalf);
    ExpectNear(Solved(folder + "/out.qvs", footage.flap, 1, 2), footage.flapPose, 1, kFlapHi.y - kFlapLo.y);
    EXPECT_EQ(FrameError(folder + "/out.qvs", footage.flap, 1), 0) << "the box's solve carries the error";
    EXPECT_GT(FrameError(folder + "/out.qvs", footage.box, 1), 0);
}

TEST(QvsHierarchy, TracksBackwardFromTheLastKeyOverTheFramesAskedFor) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(kFrames - 1);
    std::string out;
    ASSERT_EQ(RunHierarchy(in + " " + folder + "/out.qvs --backward --frames 2-4", &out), 0) << out;
    EXPECT_NE(out.find("from key frame 4 to frame 2, backward"), std::string::npos) << out;
    EXPECT_EQ(out.find("frame 1:"), std::string::npos) << out;
    ExpectNear(Solved(folder + "/out.qvs", footage.box, 2, 3), footage.boxPose, 2, 2 * kHalf);
    ExpectNear(Solved(folder + "/out.qvs", footage.flap, 2, 3), footage.flapPose, 2, kFlapHi.y - kFlapLo.y);
}

// The refusals of the common frame (IN not loaded, OUT naming IN, a bad range) are qvs-track's; these are
// the hierarchy run's own.
TEST(QvsHierarchy, RefusesWithAMessageAndWritesNothing) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(0), out = folder + "/out.qvs";
    auto expectRefused = [&](const std::string& arguments, const char* says) {
        std::string printed;
        EXPECT_EQ(RunHierarchy(arguments, &printed), 1) << printed;
        EXPECT_NE(printed.find(says), std::string::npos) << printed;
        EXPECT_FALSE(std::filesystem::exists(out));
    };
    expectRefused(in, "usage: qvs-hierarchy IN.qvs OUT.qvs");
    std::remove(footage.FramePath(0).c_str());
    expectRefused(in + " " + out, "could not be opened");
    const int mode = 0;
    for (Pint o : {footage.box, footage.flap}) footage.app.Set(DT_INT, &mode, 4, 3, o, 15);
    footage.WriteScene(0);
    expectRefused(in + " " + out, "no hierarchy object (solve mode 10 with a mesh) to track");
}

// A frame that cannot be read is not solved; the rest are, and OUT is written.
TEST(QvsHierarchy, AnUnreadableFrameFailsTheRunButOutIsWritten) {
    const std::string folder = scenefiles::TestFolder();
    HierarchyFootage footage(folder);
    const std::string in = footage.WriteScene(0);
    sequencefiles::Truncate(footage.FramePath(2), 80);
    std::string out;
    EXPECT_EQ(RunHierarchy(in + " " + folder + "/out.qvs", &out), 1) << out;
    EXPECT_NE(out.find("shot_003.png: "), std::string::npos) << out;
    EXPECT_NE(out.find("could not be read"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(folder + "/out.qvs"));
    ExpectNear(Solved(folder + "/out.qvs", footage.box, 1, 1), footage.boxPose, 1, 2 * kHalf);
}

}  // namespace
