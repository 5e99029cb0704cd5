// qvs-dump FILE: loads a scene file and prints the load's result code, the log lines it wrote (without
// their time) and the listing of the tree it read, also when the load failed part way; on stderr, why
// a load failed.
// Exit status: the result code (0 read, 1 failed its check, 2 other failure); 64 for a wrong call.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/scene/SceneLoadFailure.h"

namespace {

// A log of its own in a fresh temporary folder, removed when done.
class ScratchLog {
  public:
    ScratchLog() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvs-dump-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        folder = pattern;
        home_app_dir_logs = strdup(folder.c_str());
        loggia = std::make_unique<Loggia>();
    }
    ~ScratchLog() {
        loggia.reset();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    // Closes the log and prints its lines.
    void PrintLines() {
        if (!loggia) return;
        loggia.reset();
        std::ifstream in(folder + "/Quorvista.log");
        for (std::string line; std::getline(in, line);) {
            const size_t text = line.find("] ");
            std::printf("log: %s\n", text == std::string::npos ? line.c_str() : line.c_str() + text + 2);
        }
    }

  private:
    std::string folder;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvs-dump FILE\n");
        return 64;
    }
    try {
        ScratchLog log;
        Scene scene;
        const int result = scene.Load(argv[1]);
        if (result != 0)
            std::fprintf(stderr, "qvs-dump: %s\n", SceneLoadFailureText(argv[1], scene.loadFailure).c_str());
        std::printf("result %d\n", result);
        log.PrintLines();
        scene.root->Dump(stdout, "");
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvs-dump: %s\n", e.what());
        return 2;
    }
}
