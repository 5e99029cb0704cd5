/*
 * Follows solver messages from CrankMessage and EnqueueMessage to the pending list, the scene's
 * solver text and an optional callback, and checks how weights are fetched from keys. The list and
 * the text change only when a main window is set, while the callback works without one. A leading
 * carriage return replaces the previous line instead of adding one. Window refreshes are limited
 * by time, and calls from several threads are applied one after another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Rin/Clock.h"
#include "SolverScene.h"

namespace {

// Any handle that is not null switches on the window path; no real window stands behind it.
HWND FakeWindow() { return reinterpret_cast<HWND>(0x10); }

std::string SolverText(const QvoI& app) {
    RString text;
    app.GetRS(text, 0, 76);
    return std::string(text.Text(), text.Length());
}

int64_t Now() {
    _LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

TEST(SolverMessages, WithoutWindowOrCallbackNothingChanges) {
    SolverScene s;
    Crank run(&s.phase, &s.stop);
    run.CrankMessage("%s: *** lost", "Camera");
    EXPECT_TRUE(s.app.pendingMessages.empty());
    EXPECT_EQ(SolverText(s.app), "");
}

TEST(SolverMessages, ReplacedLinesInTheListAndTheSolverText) {
    SolverScene s;
    s.app.mainWindow = FakeWindow();
    // Beta replaces Alpha and Gamma replaces Beta. The empty message takes a place of its own, so
    // Delta replaces that one and Gamma stays.
    for (const char* m : {"Alpha", "\rBeta", "\rGamma", "", "\rDelta"}) s.app.EnqueueMessage(m);
    EXPECT_EQ(s.app.pendingMessages, (std::vector<std::string>{"Gamma", "Delta"}));
    EXPECT_EQ(SolverText(s.app), "Gamma\nDelta\n");
}

TEST(SolverMessages, CarriageReturnKeptWhenThereIsNothingToReplace) {
    SolverScene s;
    s.app.mainWindow = FakeWindow();
    s.app.EnqueueMessage("\rFirst");
    EXPECT_EQ(s.app.pendingMessages, (std::vector<std::string>{"\rFirst"}));
    EXPECT_EQ(SolverText(s.app), "\rFirst\n");
    // The line being replaced began with a carriage return, so the new list entry keeps its own,
    // unlike Gamma in the test above. The scene text drops it.
    s.app.EnqueueMessage("\rNext");
    EXPECT_EQ(s.app.pendingMessages, (std::vector<std::string>{"\rNext"})) << "a replaced \\r line keeps it";
    EXPECT_EQ(SolverText(s.app), "Next\n");
}

TEST(SolverMessages, CallbackAloneGetsEveryMessageAndTheSceneStaysAlone) {
    SolverScene s;
    Crank run(&s.phase, &s.stop);
    std::vector<std::string> got;
    s.app.messageCallback = [&](const std::string& m) { got.push_back(m); };
    run.CrankMessage("%s: *** %d", "Object01", 7);
    // A formatted message is cut to 4095 characters, so only part of the 5000 arrives.
    run.CrankMessage("%s", std::string(5000, 'x').c_str());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "Object01: *** 7");
    EXPECT_EQ(got[1].size(), 4095u);
    EXPECT_TRUE(s.app.pendingMessages.empty());
    EXPECT_EQ(SolverText(s.app), "");
}

TEST(SolverMessages, WindowRefreshAtMostEveryTwoSeconds) {
    SolverScene s;
    s.app.mainWindow = FakeWindow();
    s.app.EnqueueMessage("one");
    const int64_t first = s.app.lastNotifyCount;
    EXPECT_NE(first, 0);
    s.app.EnqueueMessage("two");
    EXPECT_EQ(s.app.lastNotifyCount, first) << "within two seconds";
    _LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Moves the last refresh to just over two seconds ago instead of sleeping. The frequency is in
    // ticks per second, so two seconds are twice that value.
    s.app.lastNotifyCount = Now() - 2 * frequency.QuadPart - 1;
    s.app.EnqueueMessage("three");
    EXPECT_GT(s.app.lastNotifyCount, first);
}

TEST(SolverMessages, MessagesFromSeveralThreadsAreAppliedOneAtATime) {
    SolverScene s;
    s.app.mainWindow = FakeWindow();
    // A plain int is enough because the callbacks do not overlap. With 4 threads of 50 messages, a
    // lost update would leave it below 200.
    int calls = 0;
    s.app.messageCallback = [&](const std::string&) { ++calls; };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&s] {
            for (int j = 0; j < 50; ++j) s.app.EnqueueMessage("line");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls, 200);
    EXPECT_EQ(s.app.pendingMessages.size(), 200u);
    const std::string text = SolverText(s.app);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
}

TEST(FetchKeyed, DecibelWeightsAndRawValues) {
    SolverScene s;
    KeyAccessor keys(1, &s.app, 3, 0, 42);
    keys.DeleteKeys(0, 8, 0);
    const struct {
        int frame;
        // Weights follow 10^((key - 60) / 20), but a key of 0 means no weight at all: the formula
        // would give 0.001, and the test expects 0.
        double key, weight;
    } kKeys[] = {{0, 60, 1.0}, {1, 80, 10.0}, {2, 0, 0.0}};
    for (const auto& k : kKeys) keys.SetKeyDbl(k.frame, k.key);
    int frames[] = {0, 1, 2};
    double out[3] = {-1, -1, -1};
    s.app.FetchKeyed(out, frames, 3, 1, 3, 0, 42);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], kKeys[i].weight, 1e-12) << i;
    s.app.FetchKeyed(out, frames, 3, 0, 3, 0, 42);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], kKeys[i].key) << i;
    // With a count of 0 the output must not be written, so the -1 stays.
    double untouched = -1;
    s.app.FetchKeyed(&untouched, frames, 0, 1, 3, 0, 42);
    EXPECT_EQ(untouched, -1);
}

}  // namespace
