/*
 * Checks the log file as a reader would find it: line format, folding of repeated messages, the
 * moment text reaches the disk, and failures on opening. A test first calls SetUpLogsFolder(),
 * since a Loggia takes its path from the global folder locations, then reports messages and
 * compares what Messages() reads back. Text is buffered, so a test must force it out with an
 * error, a Shutdown(), the log's destruction or a wait before reading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// Points the logs folder at a fresh scratch folder and returns the log path.
std::string SetUpLogsFolder() {
    const std::string folder = ScratchFolder();
    setenv("QUORVISTA_USER_FOLDER", folder.c_str(), 1);
    SetupFolderLocations(nullptr);
    // The variable is needed only while the locations are set up; removing it keeps the scratch
    // path from leaking into later code.
    unsetenv("QUORVISTA_USER_FOLDER");
    return folder + "/Quorvista.log";
}

// A file that cannot be opened gives no lines, just as an empty one does.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines without their timestamps, each checked to carry one.
std::vector<std::string> Messages(const std::string& path) {
    static const std::regex kStamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
    std::vector<std::string> messages;
    for (const std::string& line : Lines(path)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, kStamp)) << line;
        // If the stamp did not match, this adds an empty string, so the caller's comparison fails
        // too.
        messages.push_back(match[1]);
    }
    return messages;
}

// Polls until the condition holds or the limit passes. The condition is tested before the clock,
// so it gets at least one try.
template <class Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using Texts = std::vector<std::string>;

TEST(Loggia, RepeatsAreCountedAndErrorsFlushAtOnce) {
    const std::string path = SetUpLogsFolder();
    EXPECT_EQ(Loggia::FILENAME(), path);
    Loggia log;
    // The first A is written and the next two only counted, whichever overload or method brings
    // them. The arrival of B writes the count before B itself. Empty and null texts leave no line.
    log.ReportUnforwarded("A");
    log.ReportUnforwarded(RString("A"));
    log.ReportLogged("A", Loggia::kInformation);
    log.ReportLogged("B", Loggia::kInformation);
    log.ReportUnforwarded("");
    log.ReportUnforwarded(static_cast<const char*>(nullptr));
    // A severity outside the known values is logged as information, and the trailing line feed is
    // dropped so that no blank line follows.
    log.ReportLogged("ends with a line feed\n", static_cast<Loggia::Severity>(7));
    // The log is still open when the file is read below, so the lines are there only because an
    // error flushes them.
    log.ReportError("boom");
    EXPECT_EQ(Messages(path), (Texts{"[INFO] A", "[INFO] (repeated 2 more times)", "[INFO] B",
                                     "[INFO] ends with a line feed", "[ERROR] boom"}));
}

TEST(Loggia, InformationReachesTheDiskAfterTwoSeconds) {
    const std::string path = SetUpLogsFolder();
    Loggia log;
    const auto start = std::chrono::steady_clock::now();
    log.ReportUnforwarded("A");
    EXPECT_TRUE(Lines(path).empty());  // buffered
    // The limit is far above the two seconds expected, so a slow machine does not fail the test;
    // the lower bound is checked separately.
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return !Lines(path).empty(); }));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 1.9);
    // After a flush a repetition is written in full.
    log.ReportUnforwarded("A");
    // Forces the second A out without another wait.
    log.ReportError("E");
    EXPECT_EQ(Messages(path), (Texts{"[INFO] A", "[INFO] A", "[ERROR] E"}));
}

TEST(Loggia, ShutdownWritesThePendingRepeatNote) {
    const std::string path = SetUpLogsFolder();
    {
        Loggia log;
        for (int i = 0; i < 4; ++i) log.ReportUnforwarded("same");
        // Only the first text has been written by now; the other three exist as a count that would
        // be lost without this.
        log.Shutdown();
        EXPECT_EQ(Messages(path), (Texts{"[INFO] same", "[INFO] (repeated 3 more times)"}));
        // Must be dropped quietly: the total of 3 at the end is the two lines above plus the
        // second run's.
        log.ReportUnforwarded("after the end");
    }
    // A new log appends.
    Loggia again;
    again.ReportError("second run");
    EXPECT_EQ(Messages(path).size(), 3u);
}

TEST(Loggia, ReportsFromManyThreadsAreWholeLines) {
    const std::string path = SetUpLogsFolder();
    {
        // The scope ends the log before the file is read, which writes out what is still buffered.
        Loggia log;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 50; ++i) {
                    RString text;
                    // The texts all differ, so none is folded into a repeat note and 4 * 50
                    // reports give 200 lines.
                    text.SPrintf("thread %d line %d", t, i);
                    log.ReportUnforwarded(text);
                }
            });
        for (auto& thread : threads) thread.join();
    }
    const Texts messages = Messages(path);
    EXPECT_EQ(messages.size(), 200u);
    for (const std::string& message : messages) EXPECT_EQ(message.rfind("[INFO] thread ", 0), 0u) << message;
}

TEST(Loggia, UnwritableFolderAndMissingLog) {
    const std::string folder = ScratchFolder();
    SetUpLogsFolder();
    free(home_app_dir_logs);
    // Allocated with strdup to match the free above, as this global is released with free.
    home_app_dir_logs = strdup((folder + "/missing").c_str());
    try {
        Loggia log;
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open log file: " + folder + "/missing/Quorvista.log");
    }

    loggia.reset();
    try {
        GlobalLoggia();
        FAIL() << "no error raised";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "Global Loggia not initialised");
    }
    // The locations still point at the missing folder, where creating a log would throw.
    SetUpLogsFolder();
    loggia = std::make_unique<Loggia>();
    EXPECT_EQ(&GlobalLoggia(), loggia.get());
    // Leaves no global log behind for other tests.
    loggia.reset();
}

}  // namespace
