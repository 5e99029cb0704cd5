#include "CompetingLoad.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's whole life: only system calls, as befits a fork of a process with threads.
[[noreturn]] void BusyLoop(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);  // the benchmark died before the request took hold
    for (;;) asm volatile("" ::: "memory");
}

}  // namespace

CompetingLoad::CompetingLoad() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const pid_t self = getpid();
    for (long i = 0; i < processors; ++i) {
        const pid_t child = fork();
        if (child == 0) BusyLoop(self);
        if (child < 0) break;
        children_.push_back(child);
    }
}

CompetingLoad::~CompetingLoad() {
    for (pid_t child : children_) kill(child, SIGKILL);
    for (pid_t child : children_) waitpid(child, nullptr, 0);
}

std::string LoadNote(const CompetingLoad* load) {
    return load ? ", beside " + std::to_string(load->Processes()) + " busy processes" : std::string();
}
