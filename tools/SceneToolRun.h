#pragma once
// The common frame of the tools that read a scene IN and write a scene OUT: OUT is never IN, and the
// work's exceptions end the tool with a message instead of a crash.

#include <functional>
#include <string>

// Exit status of a wrong call, and of an input not loaded or an output not written.
constexpr int kSceneToolWrongCall = 64;
constexpr int kSceneToolNotWritten = 2;

// Whether a and b name the same file, also when neither exists yet.
bool SamePlace(const std::string& a, const std::string& b);

// Refuses (kSceneToolWrongCall) when out is in and (kSceneToolNotWritten) an out that cannot be written,
// before the work; otherwise the status of work, or kSceneToolNotWritten with a message when it throws
// (memory running out among others). Messages begin with "tool: ".
int RunSceneTool(const char* tool, const std::string& in, const std::string& out, const std::function<int()>& work);
