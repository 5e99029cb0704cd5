// qvs-texture on footage written to disk: a still camera before a textured square, scenes that cannot be
// extracted, and a camera passing a wall and a box on any number of threads.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "SceneFiles.h"
#include "TextureShot.h"
#include "tests/Mave/Main/mesh/TexturedSquares.h"
#include "tools/DecodedImage.h"

namespace {

namespace fs = std::filesystem;
using namespace texturedsquares;
using textureshot::Quoted;
using textureshot::RunTexture;

// The 16-bit sample expected for a texel value. It is clamped to 0..1 first, so the cast cannot
// overflow, and a NaN becomes 0 because fmax returns its other argument. lrint rounds to the
// nearest integer, ties to even by default: 0.5 gives 32767.5 and so 32768.
uint16_t Word(float v) {
    return static_cast<uint16_t>(std::lrint(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535));
}

// The stored length is in bytes, so dividing it by the texel size gives the count to allocate, and
// the same count in bytes is what gets read. The texels come row after row: callers find texel
// (tx, ty) at ty * kTex + tx.
std::vector<FRGBA> Texels(const QvoI& app, Mint mesh) {
    std::vector<FRGBA> texels(static_cast<size_t>(app.GetLength(kMeshRoot, mesh, kMeshTexture)) /
                              sizeof(FRGBA));
    ReadDatum(&app, kMeshRoot, mesh, kMeshTexture, texels.data(),
              static_cast<int>(texels.size() * sizeof(FRGBA)));
    return texels;
}

// Holds the square's texture in the scene at path against the known one: every texel off its edge seen,
// within 1/255 on average.
void ExpectTheSquaresTexture(const std::string& path) {
    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load(path.c_str()), 0);
    const std::vector<FRGBA> texels = Texels(app, 0);
    // The loop below indexes by kTex, so a texture of another size has to end the check here.
    ASSERT_EQ(texels.size(), size_t(kTex) * kTex);
    double error = 0;
    int seen = 0;
    // Texel tx is compared at the coordinate tx / kTex, which puts row 0 and column 0 right on the
    // square's border. Starting both loops at 1 leaves them out, and (kTex - 1) squared texels
    // remain, the divisor used below.
    for (int ty = 1; ty < kTex; ++ty)
        for (int tx = 1; tx < kTex; ++tx) {
            const FRGBA& t = texels[size_t(ty) * kTex + tx];
            const FPixel k = Known(double(tx) / kTex, double(ty) / kTex);
            // The error of a texel is the mean absolute difference of its three colour channels;
            // alpha is judged apart, by the count of texels where it is exactly 1.
            error += (std::fabs(t.r - k.c[0]) + std::fabs(t.g - k.c[1]) + std::fabs(t.b - k.c[2])) / 3;
            seen += t.a == 1;
        }
    EXPECT_EQ(seen, (kTex - 1) * (kTex - 1));
    EXPECT_LT(error / ((kTex - 1) * (kTex - 1)), 1.0 / 255);
}

// Checks the texture twice: as stored in OUT against the known pattern, then as the written image
// against the stored texels. The second comparison is exact after rounding to 16 bits, so it needs
// no tolerance.
TEST(QvsTexture, ExtractsTheSeenTextureAndWritesItsImage) {
    const std::string folder = scenefiles::TestFolder();
    textureshot::WriteSquareScene(folder);
    std::string out;
    ASSERT_EQ(RunTexture(folder,
                         Quoted(folder + "/in.qvs") + " " + Quoted(folder + "/out.qvs") +
                             " --threads 3 --images " + Quoted(folder + "/tex"),
                         &out),
              0)
        << out;
    // The call names no shot, so the tool has to pick one and say so; the chosen shot must also be
    // stored in OUT, which is checked below.
    EXPECT_NE(out.find("mesh 0 has no texture shot: it takes shot 0"), std::string::npos) << out;
    ExpectTheSquaresTexture(folder + "/out.qvs");

    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load((folder + "/out.qvs").c_str()), 0);
    EXPECT_EQ(app.GetI(kMeshRoot, 0, kMeshTexShot), 0);
    const std::vector<FRGBA> texels = Texels(app, 0);
    DecodedImage image;
    std::string why;
    ASSERT_TRUE(DecodeImageFile(folder + "/tex/" + textureshot::kSquareImage, FrameSize{}, &image, &why))
        << why << out;
    EXPECT_EQ(image.width, kTex);
    EXPECT_EQ(image.height, kTex);
    // Four channels of 16 bits are what the cast and the index arithmetic below rely on, so
    // anything else ends the test before the bytes are read as words.
    ASSERT_EQ(image.channels, 4);
    ASSERT_EQ(image.depth, DecodedDepth::Word);
    const auto* words = reinterpret_cast<const uint16_t*>(image.bytes.data());
    // A pixel is four words, so green of pixel 2 is words[9] and its alpha words[11]. Row 0 is
    // also a row that the check against the known pattern leaves out.
    for (int tx = 0; tx < kTex; ++tx) {  // the image's first row is texture row 0
        EXPECT_EQ(words[tx * 4 + 1], Word(texels[size_t(tx)].g)) << tx;
        EXPECT_EQ(words[tx * 4 + 3], Word(texels[size_t(tx)].a)) << tx;
    }
}

// Each row is one call with the exit status and a piece of the message it must give: 64 for a
// malformed call, 2 for an IN or OUT path that cannot be used, 1 for a mesh, shot or footage that
// is not there.
TEST(QvsTexture, RefusesAWrongCall) {
    const std::string folder = scenefiles::TestFolder();
    textureshot::WriteSquareScene(folder);
    // The input argument ends in a space so that another path can follow directly; the row that
    // gives IN as OUT simply repeats it.
    const std::string in = Quoted(folder + "/in.qvs") + " ", out = Quoted(folder + "/out.qvs");
    // A copy of the scene whose shot 0 points at an image that does not exist. The length passed
    // is size() + 1 because the terminating null is stored with the path.
    textureshot::ChangeScene(folder + "/in.qvs", folder + "/nofootage.qvs", [&](QvoI& app) {
        const std::string gone = folder + "/gone.0000.png";
        app.Set(DT_STR, gone.c_str(), static_cast<int>(gone.size() + 1), 1, 0, 0);
    });
    fs::create_directory(folder + "/folder.qvs");
    const struct {
        const char* name;
        std::string arguments;
        int status;
        const char* says;
    } kCases[] = {
        {"no OUT", in, 64, "usage: qvs-texture"},
        {"bad thread count", in + out + " --threads 0", 64, "usage: qvs-texture"},
        {"mesh without a number", in + out + " --mesh x", 64, "usage: qvs-texture"},
        {"OUT is IN", in + in, 64, "OUT must not be IN"},
        {"OUT a folder, refused before the run", in + Quoted(folder + "/folder.qvs"), 2,
         "folder.qvs: it is a folder"},
        {"no such mesh", in + out + " --mesh 7", 1, "the scene has no mesh 7"},
        {"no such shot", in + out + " --shot 3", 1, "the scene has no shot 3"},
        {"footage missing", Quoted(folder + "/nofootage.qvs") + " " + out + " --shot 0", 1,
         "could not be opened (cannot open the file: No such file"},
        {"IN missing", Quoted(folder + "/none.qvs") + " " + out, 2, "none.qvs: no such file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string said;
        EXPECT_EQ(RunTexture(folder, c.arguments, &said), c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // The rows share one folder and nothing is deleted between them, so an out.qvs written by
        // one row would fail the rows after it too.
        EXPECT_FALSE(fs::exists(folder + "/out.qvs"));
    }
}

// Puts a pose on object 0, the camera of the test scene, at one frame. The pose is passed on
// unchecked, so a row can store a NaN.
void SetCameraKey(QvoI& app, int frame, const Transform& pose) {
    app.SetObjXFKey(0, frame, {pose, 2, 63}, 1, -1);
}

// The field of view has a key of its own at each frame, apart from the pose; the angle is in
// radians, as the refusal at 0 and pi shows.
void SetFov(QvoI& app, int frame, double fov) {
    const FovKey key{fov, 1, 1};
    app.Set(DT_FOVKEY, &key, sizeof key, 3, 0, objf::kSolvedFov, frame);
}

// Both ends belong to the range: 10 to 12 means three frames. The values are written as given,
// with no check of order or size, so the rows below can store ranges that no footage has.
void SetFrames(QvoI& app, int32_t first, int32_t last) {
    app.Set(DT_INT, &first, 4, 1, 0, shotf::kFirstFrame);
    app.Set(DT_INT, &last, 4, 1, 0, shotf::kLastFrame);
}

void SetMeshInt(QvoI& app, int field, int32_t value) { app.Set(DT_INT, &value, 4, kMeshRoot, 0, field); }

// Scenes that cannot be extracted are refused with a message naming the mesh and why, and nothing is
// written; no run goes on for long.
TEST(QvsTexture, RefusesWhatCannotBeExtracted) {
    const std::string folder = scenefiles::TestFolder();
    textureshot::WriteSquareScene(folder);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An identity matrix followed by a vector with a single NaN: one bad component has to be
    // enough for the refusal.
    const Transform lost = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, nan, 0}};
    // Each change starts from the unchanged scene, so the rows do not add up. The extreme ranges
    // probe the arithmetic as well as the limits: INT_MIN to INT_MAX holds 2^32 frames, more than
    // a 32-bit count can express, and the frame after INT_MAX does not fit an int.
    const struct {
        const char* name;
        std::function<void(QvoI&)> change;
        const char* says;
        const char* arguments = "";
        bool underSanitizers = true;  // false: the row needs a memory limit the sanitizers cannot run under
    } kCases[] = {
        {"frames wholly past the footage", [](QvoI& a) { SetFrames(a, 10, 12); },
         "mesh 0: the frames 10 to 12 of shot 0 are not within the 3 frames of its footage"},
        {"frames 0 to 2^30", [](QvoI& a) { SetFrames(a, 0, 1 << 30); },
         "the frames 0 to 1073741824 of shot 0"},
        {"frames INT_MIN to INT_MAX", [](QvoI& a) { SetFrames(a, INT_MIN, INT_MAX); },
         "are not within the 3 frames of its footage"},
        {"frames INT_MAX to INT_MAX", [](QvoI& a) { SetFrames(a, INT_MAX, INT_MAX); },
         "are not within the 3 frames of its footage"},
        {"a camera key not finite", [&](QvoI& a) { SetCameraKey(a, 1, lost); },
         "mesh 0: the camera's path is not finite at frame 1"},
        {"every camera key not finite",
         [&](QvoI& a) {
             // With all three keys spoiled, the message has to name the first bad frame, 0; the
             // row before spoils frame 1 and expects 1.
             for (int k = 0; k <= 2; ++k) SetCameraKey(a, k, lost);
         },
         "mesh 0: the camera's path is not finite at frame 0"},
        {"a field of view not finite",
         [&](QvoI& a) {
             // Frames 0 and 1 get a usable 0.8 and frame 2 the NaN, so the check has to reach the
             // last frame to find it.
             for (int k = 0; k <= 2; ++k) SetFov(a, k, k == 2 ? nan : 0.8);
         },
         "mesh 0: the camera's field of view is not finite at frame 2"},
        {"a field of view of -1",
         [&](QvoI& a) {
             for (int k = 0; k <= 2; ++k) SetFov(a, k, -1);
         },
         "is not between 0 and pi"},
        {"the camera films no shot",
         [&](QvoI& a) {
             const int32_t none = -1;
             a.Set(DT_INT, &none, 4, 3, 0, objf::kShot);
             // The mesh names shot 0 itself, so the refusal is about that shot having no camera
             // and not about a mesh without a shot.
             SetMeshInt(a, kMeshTexShot, 0);
         },
         "mesh 0: no camera films shot 0"},
        {"texture width 0", [](QvoI& a) { SetMeshInt(a, kMeshTexWidth, 0); },
         "mesh 0: its texture of 0 x 32 texels is not 1 to 65535 texels wide and high"},
        {"texture height -5", [](QvoI& a) { SetMeshInt(a, kMeshTexHeight, -5); },
         "32 x -5 texels is not 1 to 65535"},
        {"texture 20000 x 20000",
         [](QvoI& a) {
             // Each side is within 65535, but the product is 400000000 texels, so it is the limit
             // on the total that must refuse it.
             SetMeshInt(a, kMeshTexWidth, 20000);
             SetMeshInt(a, kMeshTexHeight, 20000);
         },
         "more than the 67108864 texels (8192 x 8192) a texture may have"},
        {"texture 8192 x 8192 in 3 GB",
         [](QvoI& a) {
             // 8192 x 8192 is exactly 67108864 texels, which the size limit still allows. The run
             // therefore gets as far as asking for memory and fails under the cap set for this
             // row.
             SetMeshInt(a, kMeshTexWidth, 8192);
             SetMeshInt(a, kMeshTexHeight, 8192);
         },
         "mesh 0: memory ran out for its texture of 8192 x 8192 texels", "", false},
        {"extraction off", [](QvoI& a) { SetMeshInt(a, kMeshTexEnabled, 0); },
         "mesh 0 has texture extraction off", " --mesh 0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The address and thread sanitizers reserve far more address space than the cap allows, so
        // a tool built with them could not even start.
        if (!c.underSanitizers) continue;
#endif
        textureshot::ChangeScene(folder + "/in.qvs", folder + "/changed.qvs", c.change);
        std::string said;
        // The last argument is put before the tool's command in the shell. ulimit -v counts in
        // KiB, so 3000000 holds the process to about 3 GB of address space; the other rows run
        // without a cap.
        EXPECT_EQ(RunTexture(folder,
                             Quoted(folder + "/changed.qvs") + " " + Quoted(folder + "/out.qvs") +
                                 c.arguments + " --images " + Quoted(folder + "/tex"),
                             &said, c.underSanitizers ? "" : "ulimit -v 3000000; "),
                  1)
            << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(folder + "/out.qvs"));
        // The images are asked for in each call, so this shows that a refusal comes before their
        // folder is made.
        EXPECT_FALSE(fs::exists(folder + "/tex"));
    }
}

// A frame that cannot be read adds nothing: the texture comes from the others, the run says how many
// frames it missed and exits 1 with OUT written.
TEST(QvsTexture, AFrameThatCannotBeReadAddsNothing) {
    const std::string folder = scenefiles::TestFolder();
    const struct {
        const char* name;
        std::function<void(const std::string&)> spoil;
    } kCases[] = {
        {"missing", [](const std::string& f) { fs::remove(f + "/plate.0001.png"); }},
        {"damaged",
         [](const std::string& f) {
             scenefiles::WriteFile(f + "/plate.0001.png", {'n', 'o'}, nullptr);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The scene and its footage are written anew, since the row before has removed or
        // overwritten one of the frames.
        textureshot::WriteSquareScene(folder);
        c.spoil(folder);
        // Without this, the OUT of the previous row could be taken for this run's.
        fs::remove(folder + "/out.qvs");
        std::string said;
        EXPECT_EQ(RunTexture(folder, Quoted(folder + "/in.qvs") + " " + Quoted(folder + "/out.qvs"), &said),
                  1)
            << said;
        EXPECT_NE(said.find("plate.0001.png"), std::string::npos) << said;
        EXPECT_NE(said.find("1 frames could not be read; they add nothing to the textures"),
                  std::string::npos)
            << said;
        // The tolerance is the same as with all frames read: the camera stands still, so the
        // remaining frames show the same texels.
        ExpectTheSquaresTexture(folder + "/out.qvs");
    }
}

// The texture of a scene is one result, whatever the number of threads and however often it is made.
TEST(QvsTexture, TheSameFilesOnAnyNumberOfThreads) {
    const std::string folder = scenefiles::TestFolder();
    textureshot::WriteWallAndBoxScene(folder);
    // One thread comes first and is the reference. 8 and 15 are repeated because a result that
    // depends on timing may differ between runs on the same count.
    const struct {
        int threads;
        const char* name;
    } kRuns[] = {
        {1, "1"}, {2, "2"}, {8, "8"}, {15, "15"}, {8, "8 again"}, {15, "15 again"}, {15, "15 a third time"}};
    std::vector<std::vector<std::vector<unsigned char>>>
        files;  // per run: OUT, then the wall's and box's images
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.name);
        // The number of results so far names the run, so each has its own OUT and image folder. A
        // failed run ends the test, which keeps files[k] and kRuns[k] about the same run.
        const std::string run = folder + "/run" + std::to_string(files.size());
        std::string said;
        ASSERT_EQ(RunTexture(folder,
                             Quoted(folder + "/in.qvs") + " " + Quoted(run + ".qvs") + " --images " +
                                 Quoted(run) + " --threads " + std::to_string(r.threads),
                             &said),
                  0)
            << said;
        files.push_back({scenefiles::ReadFile(run + ".qvs"), scenefiles::ReadFile(run + "/wall.png"),
                         scenefiles::ReadFile(run + "/box.png")});
    }
    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load((folder + "/run0.qvs").c_str()), 0);
    int seen = 0;
    // Equal files would prove little if the texture were blank, so the box, mesh 1, must have over
    // 1000 texels with some coverage in run 0.
    for (const FRGBA& t : Texels(app, 1)) seen += t.a > 0;
    EXPECT_GT(seen, 1000) << "the box's texture holds what was seen of it";
    for (size_t k = 1; k < files.size(); ++k) {
        SCOPED_TRACE(kRuns[k].name);
        EXPECT_FALSE(files[k][0].empty());
        EXPECT_TRUE(files[k][0] == files[0][0]) << "OUT";
        EXPECT_TRUE(files[k][1] == files[0][1]) << "the wall's image";
        EXPECT_TRUE(files[k][2] == files[0][2]) << "the box's image";
    }
}

}  // namespace
