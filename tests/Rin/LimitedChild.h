#pragma once
// Runs part of a test in a forked child whose address space may grow only a little past what it maps,
// so that allocations and thread stacks fail for real, and a crash ends the child, not the test.
// The address and thread sanitizers reserve their shadow memory up front, so such a limit cannot hold
// under them: tests skip there (kAddressSpaceLimits).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimits = false;
#else
constexpr bool kAddressSpaceLimits = true;
#endif

// Lets this process map at most headroom bytes more than it maps now; false when that cannot be set.
inline bool LimitAddressSpace(long long headroom) {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    if (!(statm >> pages)) return false;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + headroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs body in a forked child: its exit code, or 128 + the number of the signal that ended it.
inline int ExitOfChild(const std::function<int()>& body) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
