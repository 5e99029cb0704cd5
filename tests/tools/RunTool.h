#pragma once
// Runs a tool program from the tests: the command line through the shell, its standard error merged
// into out. The exit status, or -1 when it could not start or did not exit.

#include <sys/wait.h>

#include <cstdio>
#include <string>

inline int RunTool(const std::string& commandLine, std::string* out) {
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
