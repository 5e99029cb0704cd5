#pragma once
// The common frame of the tools that run over a scene's shots frame by frame, reading the footage through
// the image-sequence reader: qvs-track and qvs-hierarchy. Their call is
// TOOL IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]; messages go to stderr as "TOOL: ...".
// Exit status: 0 the run went through, 1 it failed or was refused, 2 IN could not be loaded.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Mave/Main/facets/SceneIndex.h"

class QvoI;

struct FrameRunOptions {
    const char* in = nullptr;
    const char* out = nullptr;
    int first = INT_MIN;
    int last = INT_MAX;
    bool backward = false;
    int threads = 0;  // 0: one a processor
};

// The frames a shot is run over: its frames in the range asked for, up to the end of its footage (none
// when last < first). Frame numbers from the file are taken in 64 bits.
struct ShotFrames {
    int64_t first = 0;
    int64_t last = -1;
};

// The messages of the sequence reader, from any thread: each printed once, as it first comes (a frame
// that cannot be read is asked for again by every search that needs it).
class ReadErrors {
  public:
    explicit ReadErrors(const char* tool) : tool(tool) {}
    void Add(const std::string& line);
    int Count();

  private:
    const char* tool;
    std::mutex lock;
    std::set<std::string> lines;
};

// Prints "tool: message" and returns 1.
int RefuseRun(const char* tool, const std::string& message);

// False with a message when a shot's frames (fields 2 and 3) are not a range of frames from 0 on: a
// damaged scene, refused before its footage is opened.
bool ShotFramesAreRanges(const char* tool, QvoI& app);

// The frames of the shot; false with a message when its footage could not be opened or ends before the
// shot's first frame. A message says so when the footage ends before the shot's last frame.
bool FramesOfShot(const char* tool, QvoI& app, ShInt shot, const FrameRunOptions& options,
                  ShotFrames* frames);

// Parses the call, starts the core (reader, filters, a pool of the threads asked for), loads IN into a
// scene whose shots' footage is opened, and runs work on it; any exception of the run ends it with a
// message. The exit status.
int RunOverFrames(
    const char* tool, int argc, char** argv,
    const std::function<int(QvoI& app, const FrameRunOptions& options, ReadErrors& errors)>& work);
