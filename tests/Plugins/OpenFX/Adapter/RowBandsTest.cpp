// Row bands on the host's multithread suite, through this program's support layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Plugins/OpenFX/Adapter/RowBands.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/ThreadPool.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace {

// Checks how forEachRowBand splits a range of rows among the threads of the host's pool, and when
// it stays on the calling thread. run() collects the bands from the threads that call back and
// returns them sorted, so the tests can compare row numbers and thread ids. The fixture sets a
// host and fetches the suites first; the tests then size the global pool themselves, and the
// fixture puts it back to the machine's thread count.
struct Band {
    int first, count;
    std::thread::id thread;
};

// The bands of one run, in row order.
std::vector<Band> run(int first, int count) {
    std::vector<Band> bands;
    std::mutex mutex;
    // Pool threads may call back at once, hence the lock. The sort below reads bands without it,
    // so it relies on the bands being done when forEachRowBand returns.
    OfxAdapter::forEachRowBand(first, count, [&](int f, int n) {
        std::lock_guard<std::mutex> lock(mutex);
        bands.push_back({f, n, std::this_thread::get_id()});
    });
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.first < b.first; });
    return bands;
}

class RowBandsTest : public testing::Test {
  protected:
    void SetUp() override {
        OFX::Private::setHost(ofxhost::HostRecord());
        ASSERT_TRUE(OFX::Private::fetchSuites());
    }
    void TearDown() override { ofxhost::ThreadPool::Global().resize(std::thread::hardware_concurrency()); }
};

TEST_F(RowBandsTest, OneContiguousBandPerProcessor) {
    ofxhost::ThreadPool::Global().resize(8);
    const std::vector<Band> bands = run(10, 1000);
    ASSERT_EQ(bands.size(), 8u);
    for (size_t i = 0; i < bands.size(); ++i) {
        // Eight bands of 1000 / 8 = 125 rows start at 10, 135, 260 and so on up to 885.
        EXPECT_EQ(bands[i].first, 10 + 125 * int(i));
        EXPECT_EQ(bands[i].count, 125);
        EXPECT_NE(bands[i].thread, std::this_thread::get_id());
    }
    // Uneven counts: bands of count*i/n rows, never more bands than rows.
    const std::vector<Band> uneven = run(0, 13);
    ASSERT_EQ(uneven.size(), 8u);
    int next = 0;
    for (size_t i = 0; i < uneven.size(); ++i) {
        EXPECT_EQ(uneven[i].first, next);
        // Integer division cuts the 13 rows at 0, 1, 3, 4, 6, 8, 9, 11 and 13, which gives counts
        // of 1, 2, 1, 2, 2, 1, 2, 2.
        EXPECT_EQ(uneven[i].count, 13 * int(i + 1) / 8 - 13 * int(i) / 8);
        next += uneven[i].count;
    }
    EXPECT_EQ(next, 13);
    EXPECT_EQ(run(0, 5).size(), 5u);
}

TEST_F(RowBandsTest, RunsOnTheCallingThreadWhenThreadsWouldNotHelp) {
    ofxhost::ThreadPool::Global().resize(8);
    const std::vector<Band> one = run(7, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(run(0, 0).empty());
    EXPECT_TRUE(run(0, -4).empty());
    // Calling an empty std::function throws, so it has to be tested before use.
    OfxAdapter::forEachRowBand(0, 10, std::function<void(int, int)>());

    ofxhost::ThreadPool::Global().resize(1);
    const std::vector<Band> single = run(0, 50);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].count, 50);
    EXPECT_EQ(single[0].thread, std::this_thread::get_id());

    // From one of the host's own threads: no nested threads.
    ofxhost::ThreadPool::Global().resize(4);
    struct Nested {
        std::vector<Band> bands;
        std::thread::id thread;
    } nested;
    ofxhost::ThreadPool::Global().run(
        [](unsigned, unsigned, void* arg) {
            auto* n = static_cast<Nested*>(arg);
            n->thread = std::this_thread::get_id();
            n->bands = run(0, 100);
        },
        1, &nested);
    ASSERT_EQ(nested.bands.size(), 1u);
    EXPECT_EQ(nested.bands[0].count, 100);
    EXPECT_EQ(nested.bands[0].thread, nested.thread);
}

}  // namespace
