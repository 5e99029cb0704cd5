// qvs-texture on footage written to disk: a still camera before a textured square.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "tests/Mave/Main/mesh/TexturedSquares.h"
#include "tools/DecodedImage.h"

namespace {

using namespace texturedsquares;

uint16_t Word(float v) { return static_cast<uint16_t>(std::lrint(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535)); }

// Writes the frames of a square before the camera and a scene whose textured square (named "front
// plane/1", without a texture shot) is filmed in them, at folder/in.qvs.
void WriteScene(const std::string& folder) {
    QvoI app{1, nullptr};
    app.NewScene();
    const double focal = SetUpShot(app);
    const Square plane{-5, 0, 0, 1};
    const std::vector<Square> squares{plane};
    std::vector<uint16_t> samples(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) samples[(size_t(y) * kW + x) * 3 + c] = Word(Shade(focal, squares, x, y).c[c]);
    for (int f = 0; f <= 2; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/plate.%04d.png", f);
        ASSERT_TRUE(sequencefiles::WritePng16(folder + name, kW, kH, 3, samples));
    }
    const std::string footage = folder + "/plate.0000.png";
    app.Set(DT_STR, footage.c_str(), static_cast<int>(footage.size() + 1), 1, 0, 0);
    const Mint m = AddSquare(app, plane, 1, 0, -1);
    const std::string name = "front plane/1";
    app.Set(DT_STR, name.c_str(), static_cast<int>(name.size() + 1), kMeshRoot, m, kMeshName);
    ASSERT_TRUE(scenefiles::SaveTree(*app.root, folder + "/in.qvs"));
}

int RunTexture(const std::string& folder, const std::string& arguments, std::string* out) {
    return RunTool("HOME='" + folder + "' " + QVS_TEXTURE + " " + arguments, out);
}

TEST(QvsTexture, ExtractsTheSeenTextureAndWritesItsImage) {
    const std::string folder = scenefiles::TestFolder();
    WriteScene(folder);
    std::string out;
    ASSERT_EQ(RunTexture(folder, "'" + folder + "/in.qvs' '" + folder + "/out.qvs' --threads 3 --images '" + folder +
                                     "/tex'",
                         &out),
              0)
        << out;
    EXPECT_NE(out.find("mesh 0 has no texture shot: it takes shot 0"), std::string::npos) << out;

    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load((folder + "/out.qvs").c_str()), 0);
    EXPECT_EQ(app.GetI(kMeshRoot, 0, kMeshTexShot), 0);
    std::vector<FRGBA> texels(size_t(kTex) * kTex);
    ASSERT_EQ(app.GetLength(kMeshRoot, 0, kMeshTexture), int(texels.size() * sizeof(FRGBA)));
    ReadDatum(&app, kMeshRoot, 0, kMeshTexture, texels.data(), int(texels.size() * sizeof(FRGBA)));
    double error = 0;
    int seen = 0;
    for (int ty = 1; ty < kTex; ++ty)
        for (int tx = 1; tx < kTex; ++tx) {
            const FRGBA& t = texels[size_t(ty) * kTex + tx];
            const FPixel k = Known(double(tx) / kTex, double(ty) / kTex);
            error += (std::fabs(t.r - k.c[0]) + std::fabs(t.g - k.c[1]) + std::fabs(t.b - k.c[2])) / 3;
            seen += t.a == 1;
        }
    EXPECT_EQ(seen, (kTex - 1) * (kTex - 1));
    EXPECT_LT(error / ((kTex - 1) * (kTex - 1)), 1.0 / 255);

    DecodedImage image;
    std::string why;
    ASSERT_TRUE(DecodeImageFile(folder + "/tex/front_plane_1.png", FrameSize{}, &image, &why)) << why << out;
    EXPECT_EQ(image.width, kTex);
    EXPECT_EQ(image.height, kTex);
    ASSERT_EQ(image.channels, 4);
    ASSERT_EQ(image.depth, DecodedDepth::Word);
    const auto* words = reinterpret_cast<const uint16_t*>(image.bytes.data());
    for (int tx = 0; tx < kTex; ++tx) {  // the image's first row is texture row 0
        EXPECT_EQ(words[tx * 4 + 1], Word(texels[size_t(tx)].g)) << tx;
        EXPECT_EQ(words[tx * 4 + 3], Word(texels[size_t(tx)].a)) << tx;
    }
}

TEST(QvsTexture, RefusesAWrongCall) {
    const std::string folder = scenefiles::TestFolder();
    WriteScene(folder);
    const std::string in = "'" + folder + "/in.qvs' ", out = "'" + folder + "/out.qvs'";
    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load((folder + "/in.qvs").c_str()), 0);
    const std::string gone = folder + "/gone.0000.png";
    app.Set(DT_STR, gone.c_str(), static_cast<int>(gone.size() + 1), 1, 0, 0);
    ASSERT_TRUE(scenefiles::SaveTree(*app.root, folder + "/nofootage.qvs"));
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
        {"no such mesh", in + out + " --mesh 7", 1, "the scene has no mesh 7"},
        {"no such shot", in + out + " --shot 3", 1, "the scene has no shot 3"},
        {"footage missing", "'" + folder + "/nofootage.qvs' " + out + " --shot 0", 1, "could not be opened; nothing is extracted"},
        {"IN missing", "'" + folder + "/none.qvs' " + out, 2, "could not load the scene"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string said;
        EXPECT_EQ(RunTexture(folder, c.arguments, &said), c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(folder + "/out.qvs"));
    }
}

}  // namespace
