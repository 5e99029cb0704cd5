/*
 * Renders small textured scenes to numbered 16-bit PNG frames and saves a matching scene beside
 * them, for qvs-texture to run on. Both writers work in the same order: set up the camera and
 * meshes in a QvoI, write the frames, store frame 0's path in the scene, name meshes and save
 * in.qvs. ChangeScene can then derive a variant from that file before RunTexture starts the tool.
 * The scene functions return void because gtest's ASSERT macros need it.
 */
#include "TextureShot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "tests/Mave/Main/mesh/TexturedScene.h"
#include "tests/Mave/Main/mesh/TexturedSquares.h"

namespace textureshot {
namespace {

// Clamps to 0..1 before scaling, so 1.7 gives 65535 and -0.2 gives 0 instead of wrapping in 16
// bits; 0.5 gives 32768.
uint16_t Word(float v) {
    return static_cast<uint16_t>(std::lrint(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535));
}

// The stored size includes the terminating null.
void SetText(QvoI& app, int root, int item, int field, const std::string& text) {
    app.Set(DT_STR, text.c_str(), static_cast<int>(text.size() + 1), root, item, field);
}

// folder/name.NNNN.png for frame k.
std::string FramePath(const std::string& folder, const char* name, int k) {
    // For "plate" and frame 2 this gives "/plate.0002.png".
    char file[64];
    std::snprintf(file, sizeof file, "/%s.%04d.png", name, k);
    return folder + file;
}

}  // namespace

void WriteSquareScene(const std::string& folder) {
    using namespace texturedsquares;
    QvoI app{1, nullptr};
    app.NewScene();
    const double focal = SetUpShot(app);
    // The same square shades the picture and becomes the mesh, so the footage lines up with the
    // geometry.
    const Square plane{-5, 0, 0, 1};
    const std::vector<Square> squares{plane};
    // The camera is still, so one picture is computed and written for all three frames.
    std::vector<uint16_t> samples(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                samples[(size_t(y) * kW + x) * 3 + c] = Word(Shade(focal, squares, x, y).c[c]);
    for (int f = 0; f <= 2; ++f)
        ASSERT_TRUE(sequencefiles::WritePng16(FramePath(folder, "plate", f), kW, kH, 3, samples));
    SetText(app, 1, 0, 0, FramePath(folder, "plate", 0));
    const Mint m = AddSquare(app, plane, 1, 0, -1);
    SetText(app, kMeshRoot, m, kMeshName, "front plane/1");
    ASSERT_TRUE(scenefiles::SaveTree(*app.root, folder + "/in.qvs"));
}

void WriteWallAndBoxScene(const std::string& folder) {
    using namespace texturedscene;
    QvoI app{1, nullptr};
    app.NewScene();
    const int width = 320, height = 240;
    const std::unique_ptr<RenderedShot> shot = Shoot(app, PassingPoses(10), width, height, 0, WallAndBox());
    AddMesh(app, shot->Faces(), 0, {1, 1, 64}, 1, 0, 1);
    AddMesh(app, shot->Faces(), 1, {3, 2, 32}, 1, 1, 1);
    AddMesh(app, shot->Faces(), 2, {1, 1, 32}, 0, 1);
    std::vector<FPixel> row(width);
    std::vector<uint16_t> samples(size_t(width) * height * 3);
    for (int k = 0; k < shot->Frames(); ++k) {
        ImgBuffer* image = shot->Borrow(0, k);
        for (int y = 0; y < height; ++y) {
            image->GetPix(0, y, width, row.data());
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    samples[(size_t(y) * width + x) * 3 + c] = Word(row[size_t(x)].c[c]);
        }
        // Released before the ASSERT, which returns from the function on failure and would
        // otherwise leave the image borrowed.
        image->Release();
        ASSERT_TRUE(sequencefiles::WritePng16(FramePath(folder, "pass", k), width, height, 3, samples));
    }
    SetText(app, 1, 0, 0, FramePath(folder, "pass", 0));
    SetText(app, kMeshRoot, 0, kMeshName, "wall");
    SetText(app, kMeshRoot, 1, kMeshName, "box");
    ASSERT_TRUE(scenefiles::SaveTree(*app.root, folder + "/in.qvs"));
}

void ChangeScene(const std::string& from, const std::string& to, const std::function<void(QvoI&)>& change) {
    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load(from.c_str()), 0);
    change(app);
    ASSERT_TRUE(scenefiles::SaveTree(*app.root, to));
}

int RunTexture(const std::string& folder, const std::string& arguments, std::string* out,
               const std::string& first) {
    // The parts are joined as they are: first must end with its own separator, such as "; ", and
    // paths in arguments must already be quoted. HOME is set for this one command.
    return RunTool(first + "HOME=" + Quoted(folder) + " " + QVS_TEXTURE + " " + arguments, out);
}

}  // namespace textureshot
