#pragma once
// Checks that a call gives up on a FIFO instead of waiting for the other end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

// Makes a FIFO at path; true on success.
inline bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

// Runs call on another thread: true when it returns within a few seconds. Otherwise the FIFO at fifoPath
// is held open for reading and opened for writing again and again, so that a call stuck opening it goes
// on, and false is returned once it has returned.
inline bool ReturnsWithoutWaitingOn(const std::string& fifoPath, const std::function<void()>& call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    const int reader = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK);
    do {
        const int writer = open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    } while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    if (reader >= 0) close(reader);
    return false;
}
