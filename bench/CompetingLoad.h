#pragma once
// The competing load of the loaded benchmark runs: as many busy-looping processes as processors, as an
// artist's machine runs other work beside a solve.

#include <sys/types.h>

#include <string>
#include <vector>

// Starts one busy-looping child process per online processor; the children run until the object is
// destroyed, and are killed by the kernel if the benchmark dies first. Not copyable; one thread.
class CompetingLoad {
  public:
    CompetingLoad();
    ~CompetingLoad();
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

    // The children that started: fewer than the processors when the system refused some.
    int Processes() const { return static_cast<int>(children_.size()); }

  private:
    std::vector<pid_t> children_;
};

// ", beside N busy processes" for a load, empty for none: the benchmarks' report lines.
std::string LoadNote(const CompetingLoad* load);
