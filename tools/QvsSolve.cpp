// qvs-solve IN OUT [--threads N]: starts the core as the plug-in does, loads the scene IN, opens its
// shots' footage (SolveFootage.h), runs the solve its own settings ask for (each object's solve mode) as
// the application's solve command does, prints the solver's messages and progress, then the status text
// of each advanced constraint (one line per line of the text), and writes the solved scene to OUT (never
// over IN).
// Exit status: 0 solved, 1 the solve failed or was refused, 2 IN could not be loaded or OUT not
// written (also when memory ran out), 64 a wrong call.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/scene/NodeTab.h"
#include "Mave/Main/scene/SceneLoadFailure.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "libquorvista/QuorvistaInstance.h"
#include "libquorvista/SceneWrapper.h"
#include "tools/SceneFileOutput.h"
#include "tools/SceneToolRun.h"
#include "tools/SolveFootage.h"

namespace {

constexpr int kSolved = 0;
constexpr int kFailed = 1;
constexpr int kNotLoaded = kSceneToolNotWritten;
constexpr int kWrongCall = kSceneToolWrongCall;
constexpr int kMaxThreads = 1024;

struct Options {
    std::string in;
    std::string out;
    int threads = 0;  // 0: one per processor
};

bool ParseThreads(const char* text, int& threads) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > kMaxThreads) return false;
    threads = static_cast<int>(n);
    return true;
}

bool Parse(int argc, char** argv, Options& options) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0) {
            if (++i == argc || !ParseThreads(argv[i], options.threads)) return false;
        } else if (positional == 0) {
            options.in = argv[i];
            ++positional;
        } else if (positional == 1) {
            options.out = argv[i];
            ++positional;
        } else {
            return false;
        }
    }
    return positional == 2;
}

// Solver messages as the application's solver window shows them: a text beginning with "\r"
// replaces the line in progress and an empty one ends it; progress is printed when it moves.
class MessagePrinter {
  public:
    explicit MessagePrinter(const QvoI& app) : app_(app) {}

    void operator()(const std::string& text) {
        PrintProgress();
        if (text.empty()) {
            if (openLine_) std::fputc('\n', stdout);
            openLine_ = false;
        } else if (text[0] == '\r') {
            std::fputs(text.c_str(), stdout);
            openLine_ = true;
        } else {
            if (openLine_) std::fputc('\n', stdout);
            openLine_ = false;
            std::fputs(text.c_str(), stdout);
            if (text.back() != '\n') std::fputc('\n', stdout);
        }
        std::fflush(stdout);
    }

    void Finish() {
        if (openLine_) std::fputc('\n', stdout);
        openLine_ = false;
        PrintProgress();
    }

  private:
    // Read on the solve's own thread, which is the one that writes it.
    void PrintProgress() {
        const int percent = static_cast<int>(std::lrint(app_.solveProgress * 100));
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        std::fprintf(stderr, "progress %d%%\n", percent);
    }

    const QvoI& app_;
    bool openLine_ = false;
    int lastPercent_ = 0;
};

// The status text of every constraint row of a known kind, in row order.
void PrintConstraintStatus(QvoI& app) {
    const int rows = app.GetCount(kAdvCnsRoot);
    for (int row = 0; row < rows; ++row) {
        RString kind, text;
        app.GetRS(kind, kAdvCnsRoot, row, kAdvCnsKind);
        const AdvCnsDescription* description = AdvCnsAccess::GetAdvCnsDescription(kind.Text());
        if (!description) continue;
        description->GetTooltip(&app, row, text);
        std::string lines = text.Text();
        std::replace(lines.begin(), lines.end(), '\r', '\n');
        if (lines.empty() || lines.back() != '\n') lines += '\n';
        std::fputs(lines.c_str(), stdout);
    }
    std::fflush(stdout);
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qvs-solve: %s; nothing is solved\n", why.c_str());
    return kFailed;
}

int Solve(const Options& options) {
    if (options.threads > 0 && !task_server) task_server = new ParallelServer(options.threads);
    RegisterSolveFootage();
    QuorvistaLib::SceneWrapper wrapper(QuorvistaLib::QuorvistaInstance::instance());
    QvoI& app = wrapper.application();
    if (app.Load(options.in.c_str()) != 0) {
        std::fprintf(stderr, "qvs-solve: %s\n", SceneLoadFailureText(options.in, app.loadFailure).c_str());
        return kNotLoaded;
    }
    std::string refused;
    if (!CheckShotCounts(app, &refused)) return Refuse(refused);
    app.ReloadAll();
    if (!FitShotsToFootage(app, &refused)) return Refuse(refused);
    MessagePrinter printer(app);
    app.messageCallback = [&printer](const std::string& text) { printer(text); };
    PassThruPhase phase(&app);
    const int solved = phase.Run();
    printer.Finish();
    app.messageCallback = nullptr;
    PrintConstraintStatus(app);
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) {
        std::fprintf(stderr, "qvs-solve: %s\n", error.c_str());
        return kNotLoaded;
    }
    if (solved) return kSolved;
    std::fprintf(stderr, "qvs-solve: the solve did not succeed (see the messages above)\n");
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: qvs-solve IN.qvs OUT.qvs [--threads N]\n");
        return kWrongCall;
    }
    return RunSceneTool("qvs-solve", options.in, options.out, [&options] { return Solve(options); });
}
