// The images qvs-texture writes with --images: as OUT is written, never over the input, the output or
// anything that is not a regular file, with a name of their own, and nothing lost when a write fails.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "SceneFiles.h"
#include "TextureShot.h"
#include "tests/Mave/Main/mesh/TexturedSquares.h"
#include "tools/TexturePng.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using textureshot::Quoted;

// Stands for a file already at the output name: the full-disk test stores these three bytes first
// and expects the same three after the failed write.
const Bytes kOld = {'o', 'l', 'd'};

// Sorted because directory_iterator gives entries in no set order, so the result compares directly
// with an expected list. Links are listed under their own names, dangling ones too, and a leftover
// temporary file would show up as an extra name.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case makes what is at the square's image name in folder/tex (or names IN or OUT there) before the
// run; the run refuses the image, leaves it and the input as they were, and still writes OUT.
TEST(TextureImages, NeverReplaceWhatIsNotTheirs) {
    const std::string top = scenefiles::TestFolder();
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& image)> make;
        const char* says;
        // Both paths are relative to the case's folder; the two cases that put IN or OUT at the
        // image's own name override them.
        const char* in = "/in.qvs";
        const char* out = "/out.qvs";
    } kCases[] = {
        {"a link to IN",
         [](const std::string& f, const std::string& i) { fs::create_symlink(f + "/in.qvs", i); },
         "it is the input scene"},
        {"IN under the image's name",
         [](const std::string& f, const std::string& i) { fs::copy_file(f + "/in.qvs", i); },
         "it is the input scene", "/tex/front_plane_1.png"},
        {"OUT under the image's name", [](const std::string&, const std::string&) {},
         "it is the output scene", "/in.qvs", "/tex/front_plane_1.png"},
        {"a FIFO", [](const std::string&, const std::string& i) { ASSERT_EQ(mkfifo(i.c_str(), 0644), 0); },
         "it is not a regular file"},
        {"a device",
         [](const std::string&, const std::string& i) {
             // Making a device node takes privileges that a test run may not have. The fallback is
             // a link to /dev/null, the same character device (1, 3) on Linux, so the run meets a
             // device either way.
             if (mknod(i.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) fs::create_symlink("/dev/null", i);
         },
         "it is not a regular file"},
        {"a dangling link out of the folder",
         [](const std::string& f, const std::string& i) { fs::create_symlink(f + "/elsewhere/gone.png", i); },
         "it is a symbolic link to nothing"},
        {"a folder", [](const std::string&, const std::string& i) { fs::create_directory(i); },
         "it is a folder"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = top + "/" + std::to_string(n++);
        fs::create_directories(folder + "/tex");
        fs::create_directories(folder + "/elsewhere");
        textureshot::WriteSquareScene(folder);
        const std::string image = folder + "/tex/" + textureshot::kSquareImage;
        c.make(folder, image);
        // Read after make, since in one case IN is the copy that make has just put at the image's
        // name.
        const Bytes input = scenefiles::ReadFile(folder + c.in);
        // With OUT at the image's name nothing is there before the run, so the expected state is
        // set by hand: a regular file, and front_plane_1.png added to the empty list. The other
        // cases take both from the disk.
        const bool outThere = std::string(c.out) != "/out.qvs";
        // symlink_status looks at the link itself, not its target, so a link replaced by a regular
        // file changes the type and fails the check after the run.
        const fs::file_type kind = outThere ? fs::file_type::regular : fs::symlink_status(image).type();
        std::vector<std::string> before = Names(folder + "/tex");
        if (outThere) before.push_back(textureshot::kSquareImage);
        std::string said;
        EXPECT_EQ(textureshot::RunTexture(folder,
                                          Quoted(folder + c.in) + " " + Quoted(folder + c.out) +
                                              " --images " + Quoted(folder + "/tex"),
                                          &said),
                  1)
            << said;
        EXPECT_NE(said.find("cannot write " + image + ": " + c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("libpng"), std::string::npos) << said;
        EXPECT_EQ(scenefiles::ReadFile(folder + c.in), input);
        // Where OUT has the image's name, loading it as a scene also shows that no texture was
        // written over it.
        QvoI written{1, nullptr};
        EXPECT_EQ(written.Load((folder + c.out).c_str()), 0) << "OUT is the scene";
        EXPECT_EQ(Names(folder + "/tex"), before) << "nothing made or removed beside the image";
        EXPECT_EQ(fs::symlink_status(image).type(), kind) << "what was at the image's name is still there";
        // Writing through the dangling link would create gone.png in this folder.
        EXPECT_TRUE(Names(folder + "/elsewhere").empty());
    }
}

// Meshes whose names give one file name each get a file of their own: the later ones take their
// number.
TEST(TextureImages, NamesThatMeetGetTheMeshNumber) {
    // Mesh 0's "a/b" gives a_b.png and mesh 1's empty name gives mesh_1.png. Mesh 2's "a_b" and
    // mesh 3's "mesh_1" then find those names taken and become a_b_2.png and mesh_1_3.png.
    const std::string folder = scenefiles::TestFolder();
    textureshot::WriteSquareScene(folder);
    const char* const names[] = {"a/b", "", "a_b", "mesh_1"};
    textureshot::ChangeScene(folder + "/in.qvs", folder + "/four.qvs", [&](QvoI& app) {
        const int32_t shot = 0;
        // WriteSquareScene leaves mesh 0 without a texture shot, so it is given shot 0 here; the 4
        // is the byte size of the int32_t.
        app.Set(DT_INT, &shot, 4, kMeshRoot, 0, kMeshTexShot);
        for (int m = 1; m < 4; ++m) texturedsquares::AddSquare(app, {-5, 0, 0, 1}, 1, 0, 0);
        // The length counts the terminating null, so the empty name is stored as one byte.
        for (int m = 0; m < 4; ++m)
            app.Set(DT_STR, names[m], static_cast<int>(std::string(names[m]).size() + 1), kMeshRoot, m,
                    kMeshName);
    });
    std::string said;
    ASSERT_EQ(textureshot::RunTexture(folder,
                                      Quoted(folder + "/four.qvs") + " " + Quoted(folder + "/out.qvs") +
                                          " --images " + Quoted(folder + "/tex"),
                                      &said),
              0)
        << said;
    EXPECT_EQ(Names(folder + "/tex"),
              (std::vector<std::string>{"a_b.png", "a_b_2.png", "mesh_1.png", "mesh_1_3.png"}));
    // The newline in the searched text makes the printed path end right after .png.
    for (const char* file : {"a_b.png", "mesh_1.png", "a_b_2.png", "mesh_1_3.png"})
        EXPECT_NE(said.find(folder + "/tex/" + file + "\n"), std::string::npos) << said;
}

// A texture that does not fit the disk (here the file-size limit) leaves what was at its name, and
// says why, without a word from libpng.
TEST(TextureImages, AFullDiskLeavesTheOldFile) {
    const std::string folder = scenefiles::TestFolder();
    const std::string path = folder + "/noise.png";
    scenefiles::WriteFile(path, kOld, nullptr);
    // The texels are noise so that PNG compression cannot bring the file under the 4096-byte limit
    // set below. The generator starts from a fixed state and its unsigned arithmetic wraps, so
    // each run gets the same picture.
    std::vector<FRGBA> texels(64 * 64);
    unsigned state = 1;
    for (FRGBA& t : texels) {
        state = state * 1103515245u + 12345u;
        t = {float(state >> 8 & 0xFFFF) / 65535, float(state >> 4 & 0xFFF) / 4095, 0.5f, 1};
    }
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft one again without privileges.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, whose text is the "File too large" expected below.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    std::string error;
    const bool written = WriteTexturePng(path, 64, 64, texels, &error);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The limit is lifted before the signal's old handling returns, and both before the checks, so
    // that later writes by the test process are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + path + ": File too large");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(scenefiles::ReadFile(path), kOld);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"noise.png"}) << "no temporary file left";
    // The same call now succeeds, and the size check shows that the file really is over 4096
    // bytes: the limit made the first write fail, not the picture.
    EXPECT_TRUE(WriteTexturePng(path, 64, 64, texels, &error)) << error;
    EXPECT_GT(scenefiles::ReadFile(path).size(), 4096u);
}

}  // namespace
