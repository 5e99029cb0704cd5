#pragma once
// Scene files for the lens reader's tests, written by the scene writer from a scene built with the
// facets, and a user folder for the core instance of the test process.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Mave/Main/lens/SolverLensModel.h"
#include "tests/Mave/Main/facets/FacetScene.h"

namespace scenefixture {

// Points QUORVISTA_USER_FOLDER at a folder of this process, unless a test of it did already.
inline void UseScratchUserFolder() {
    if (getenv("QUORVISTA_USER_FOLDER")) return;
    const char* root = getenv("QV_TEST_TMP");
    const std::filesystem::path folder = std::filesystem::path(root && *root ? root : "/tmp/qv_test_tmp") /
                                         ("user-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("QUORVISTA_USER_FOLDER", folder.c_str(), 1);
}

inline void SetInt(Scene& s, int value, int i0, int i1, int i2) { s.Set(DT_INT, &value, 4, i0, i1, i2); }
inline void SetDouble(Scene& s, double value, int i0, int i1, int i2) {
    s.Set(DT_DBL, &value, 8, i0, i1, i2);
}
inline void SetText(Scene& s, const char* text, int i0, int i1, int i2) {
    s.Set(DT_STR, text, int(std::strlen(text)) + 1, i0, i1, i2);
}

// A camera with a shot of width x height pixels, frames first to last and image aspect aspect.
inline Pint AddCamera(FacetScene& s, int width, int height, int first, int last, double aspect) {
    const Pint camera = s.NewCamera();
    const ShInt shot = s.GetI(3, camera, objf::kShot);
    SetInt(s, width, 1, shot, shotf::kWidth);
    SetInt(s, height, 1, shot, shotf::kHeight);
    SetInt(s, first, 1, shot, shotf::kFirstFrame);
    SetInt(s, last, 1, shot, shotf::kLastFrame);
    SetDouble(s, aspect, 1, shot, shotf::kAspect);
    return camera;
}

// Gives the camera an advanced lens model with every coefficient at its neutral value.
inline void SetAdvancedModel(FacetScene& s, Pint camera, int type) {
    SetInt(s, type, 3, camera, objf::kLensModel);
    s.ResetObjAdvLensParms(camera, 1);
}

inline void WriteScene(const Scene& scene, const std::string& path) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(scene.root->Save(out), 1);
    ASSERT_EQ(gzclose(out), Z_OK);
}

}  // namespace scenefixture
