/*
 * Frames a tool's work on one scene file that yields another. The two paths are compared first,
 * then the output is tested for writing, and only then does the work run, so a refused call costs
 * no work.
 */
#include "tools/SceneToolRun.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "tools/SceneFileOutput.h"

bool SamePlace(const std::string& a, const std::string& b) {
    std::error_code error;
    // This returns false with an error when a path does not exist; the paths are then compared by
    // name, where /tmp/./a equals /tmp/a.
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto canonicalA = std::filesystem::weakly_canonical(a, error);
    const auto canonicalB = std::filesystem::weakly_canonical(b, error);
    return !error && canonicalA == canonicalB;
}

int RunSceneTool(const char* tool, const std::string& in, const std::string& out, const std::function<int()>& work) {
    if (SamePlace(in, out)) {
        std::fprintf(stderr, "%s: OUT must not be IN (%s); the input scene is never overwritten\n", tool, in.c_str());
        return kSceneToolWrongCall;
    }
    std::string error;
    if (!SceneFileCanBeWritten(out, &error)) {
        std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
        return kSceneToolNotWritten;
    }
    try {
        return work();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory; %s is not written\n", tool, out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s; %s is not written\n", tool, e.what(), out.c_str());
    }
    // Reached only after a handler has printed its message.
    return kSceneToolNotWritten;
}
