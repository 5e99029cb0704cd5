#pragma once
// Runs a command line through the shell: its exit status (-1 when it did not exit) and, appended to
// out, what it printed on both streams.

#include <sys/wait.h>

#include <cstdio>
#include <string>

inline int RunTool(const std::string& command, std::string* out) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
