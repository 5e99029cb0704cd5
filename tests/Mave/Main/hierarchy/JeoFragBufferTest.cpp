/*
 * Checks a rasteriser that cuts triangles into horizontal spans, queues them in bins kept per
 * worker, and merges them into a grid where the nearest depth wins. Triangle and AddFrag only
 * queue; pixels change in Render, which also empties the bins. Tests therefore clear the grid,
 * add, inspect the bins if needed, and only then render. Expected pixels come from independent
 * geometry or from small cases worked by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Mave/Main/hierarchy/JeoFragBuffer.h"
#include "Mave/Main/numerics/Vector3f.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

// Cleared pixels start at this depth, far beyond the depths drawn here, so the first span over a
// pixel replaces it.
constexpr float kFar = 1e20f;

// An id of -1 marks a pixel that nothing covers. A test that draws a second frame has to call this
// again, or the old depths would hide farther spans.
void Clear(JeoFragBuffer& buffer) {
    for (int i = 0; i < buffer.Width() * buffer.Height(); ++i) buffer.Pixels()[i] = {-1, -1, kFar};
}

const JeoFragPixel& PixelAt(const JeoFragBuffer& buffer, int column, int row) {
    return buffer.Pixels()[row * buffer.Width() + column];
}

// Sums the bins of all workers. It tells something only between adding and Render, after which the
// counts are 0.
int FragmentsAdded(const JeoFragBuffer& buffer) {
    int n = 0;
    for (int i = 0; i < buffer.WorkerCount() * buffer.BinCount(); ++i) n += buffer.Bin(i).fragCount;
    return n;
}

// Twice the signed area of (a, b, p): positive when p lies left of a to b in grid coordinates.
double Side(const Vector3f& a, const Vector3f& b, double x, double y) {
    // Widening to double before subtracting keeps rounding far below the 1e-4 margin the coverage
    // test allows.
    return (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
}

// Draws triangles first to first + count - 1 of a list with the thread index as worker.
class DrawTask : public ParallelTask {
  public:
    DrawTask(JeoFragBuffer* buffer, const std::vector<Vector3f>* corners)
        : buffer_(buffer), corners_(corners) {}
    void Run(int first, int count, int thread) override {
        for (int i = first; i < first + count; ++i) {
            const Vector3f* v = &(*corners_)[3 * i];
            // The triangle's index serves as its id, so a pixel names the triangle that won it.
            // Passing the thread as worker keeps threads out of each other's bins.
            buffer_->Triangle(v[0], v[1], v[2], i, 0, thread);
        }
    }

  private:
    JeoFragBuffer* buffer_;
    const std::vector<Vector3f>* corners_;
};

}  // namespace

TEST(JeoFragBuffer, TrianglesCoverThePixelCentresInsideThemAtTheirPlaneDepth) {
    const struct {
        const char* name;
        Vector3f a, b, c;
    } kCases[] = {
        {"flat top", {2.3f, 1.5f, 1}, {12.7f, 1.5f, 2}, {6.1f, 11.2f, 3}},
        {"flat bottom", {7.4f, 0.6f, 1}, {15.8f, 10.5f, 3}, {1.2f, 10.5f, 2}},
        {"middle on the left", {9.3f, 0.4f, 4}, {1.6f, 6.7f, 1}, {14.2f, 13.9f, 2}},
        {"middle on the right", {6.5f, 14.8f, 2}, {17.4f, 5.6f, 5}, {3.3f, 1.2f, 1}},
        {"top above the grid", {5.5f, -6.3f, 1}, {18.9f, 9.1f, 2}, {1.1f, 12.4f, 6}},
        {"past the right and bottom", {12.2f, 4.4f, 3}, {27.5f, 9.9f, 1}, {8.8f, 21.3f, 2}},
        {"left of the grid", {-9.6f, 2.2f, 1}, {4.3f, 8.8f, 2}, {-3.1f, 14.6f, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        JeoFragBuffer buffer(20, 16);
        Clear(buffer);
        buffer.Triangle(c.a, c.b, c.c, 7, 9, 0);
        buffer.Render();
        // Dividing by the signed area cancels the winding, so corners may be given in either
        // direction.
        const double area = Side(c.a, c.b, c.c.x, c.c.y);
        int covered = 0;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 20; ++column) {
                // Barycentric weights of the pixel centre; centres within a hair of an edge are not judged.
                const double wa = Side(c.b, c.c, column, row) / area, wb = Side(c.c, c.a, column, row) / area,
                             wc = 1 - wa - wb;
                // The smallest weight is positive only inside all three edges. In the first case
                // pixel (6, 5) has weights of about 0.415, 0.224 and 0.361, so its depth is 0.415
                // * 1 + 0.224 * 2 + 0.361 * 3, about 1.95.
                const double inside = std::min({wa, wb, wc});
                const JeoFragPixel& p = PixelAt(buffer, column, row);
                if (inside < -1e-4) {
                    EXPECT_EQ(p.id0, -1) << column << ", " << row;
                } else if (inside > 1e-4) {
                    ++covered;
                    EXPECT_EQ(p.id0, 7) << column << ", " << row;
                    EXPECT_EQ(p.id1, 9);
                    EXPECT_NEAR(p.depth, wa * c.a.z + wb * c.b.z + wc * c.c.z, 1e-4) << column << ", " << row;
                }
            }
        // Guards against a case that passes because no pixel was judged to be inside.
        EXPECT_GT(covered, 10);
    }
}

TEST(JeoFragBuffer, AHorizontalTriangleDrawsItsEdgesOnlyOnAWholeRow) {
    JeoFragBuffer buffer(12, 10);
    Clear(buffer);
    buffer.Triangle({8, 5, 3}, {1, 5, 1}, {4, 5, 2}, 1, 2, 0);
    // One span per edge: columns 1 to 8, 1 to 4 and 4 to 8, all on row 5.
    EXPECT_EQ(buffer.Bin(5).fragCount, 3);
    EXPECT_EQ(FragmentsAdded(buffer), 3);
    buffer.Render();
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 12; ++column)
            EXPECT_EQ(PixelAt(buffer, column, row).id0, row == 5 && column >= 1 && column <= 8 ? 1 : -1)
                << column << ", " << row;
    EXPECT_FLOAT_EQ(PixelAt(buffer, 1, 5).depth, 1);
    // The long span gives 1 + 5 * 2 / 7 = 17 / 7, about 2.43; the short one gives 2 + 2 / 4 = 2.5
    // and loses.
    EXPECT_NEAR(PixelAt(buffer, 6, 5).depth, 17.0 / 7, 1e-5);  // nearer of the spans 1-8 and 4-8
    EXPECT_EQ(FragmentsAdded(buffer), 0);

    // Row 5.5 passes through no pixel centres. AddFrag by itself would round a span to a row, so
    // Triangle has to leave these out.
    buffer.Triangle({8, 5.5f, 3}, {1, 5.5f, 1}, {4, 5.5f, 2}, 1, 2, 0);
    EXPECT_EQ(FragmentsAdded(buffer), 0);
}

TEST(JeoFragBuffer, ATriangleDrawsTheRowOfItsTopButNotThatOfItsBottom) {
    JeoFragBuffer buffer(12, 10);
    Clear(buffer);
    buffer.Triangle({2, 1, 1}, {10, 1, 1}, {6, 6, 1}, 3, 4, 0);
    // Leaving out the bottom row means that a triangle starting where this one ends does not draw
    // that row a second time.
    EXPECT_EQ(FragmentsAdded(buffer), 5);  // rows 1 to 5
    buffer.Render();
    for (int column = 2; column <= 10; ++column) EXPECT_EQ(PixelAt(buffer, column, 1).id0, 3) << column;
    EXPECT_EQ(PixelAt(buffer, 6, 5).id0, 3);
    EXPECT_EQ(PixelAt(buffer, 6, 6).id0, -1);
}

TEST(JeoFragBuffer, SpansCoverTheColumnsBetweenTheirEndsOnTheirNearestRow) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        Vector3f left, right;
        int worker;
        int row, first, count;  // count 0: nothing added
        float depth, step;
    } kCases[] = {
        {"between two columns", {2.2f, 3, 1}, {2.8f, 3, 2}, 0, 3, 0, 0, 0, 0},
        {"on one column", {2, 3, 4}, {2, 3, 9}, 0, 3, 2, 1, 4, 0},
        {"clipped at both sides", {-3.5f, 3, 0}, {100.5f, 3, 10.4f}, 0, 3, 0, 20, 0.35f, 0.1f},
        {"rounded to its row", {1.5f, 4.4f, 1}, {3.5f, 7, 3}, 0, 4, 2, 2, 1.5f, 1},
        {"above the grid", {1, -0.6f, 1}, {5, -0.6f, 1}, 0, 0, 0, 0, 0, 0},
        {"below the grid", {1, 15.5f, 1}, {5, 15.5f, 1}, 0, 0, 0, 0, 0, 0},
        {"right to left", {5, 3, 1}, {4, 3, 1}, 0, 0, 0, 0, 0, 0},
        {"not a number", {nan, 3, 1}, {4, 3, 1}, 0, 0, 0, 0, 0, 0},
        {"endless", {1, 3, 1}, {INFINITY, 3, 1}, 0, 0, 0, 0, 0, 0},
        {"no such worker", {1, 3, 1}, {5, 3, 1}, 1, 0, 0, 0, 0, 0},
        {"negative worker", {1, 3, 1}, {5, 3, 1}, -1, 0, 0, 0, 0, 0},
    };
    // In the clipped case the depth rises by 10.4 over 104 columns, so the step is 0.1 and column
    // 0 lies 3.5 columns in, at 0.35. In the rounded case the row comes from the left end's 4.4,
    // the right end's 7 is ignored, and columns 2 and 3 start at depth 1.5.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        JeoFragBuffer buffer(20, 15);
        buffer.AddFrag(c.left, c.right, 5, 6, c.worker);
        ASSERT_EQ(FragmentsAdded(buffer), c.count > 0 ? 1 : 0);
        if (c.count == 0) continue;
        const JeoFragBin& bin = buffer.Bin(c.row);
        ASSERT_EQ(bin.fragCount, 1);
        // Just one fragment was added, so it sits at the start of the first chunk.
        const JeoFragment& f = bin.chunks[0][0];
        EXPECT_EQ(f.row, c.row);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.count, c.count);
        EXPECT_FLOAT_EQ(f.depth, c.depth);
        EXPECT_FLOAT_EQ(f.step, c.step);
        EXPECT_EQ(f.id0, 5);
        EXPECT_EQ(f.id1, 6);
    }
}

TEST(JeoFragBuffer, EqualDepthsKeepTheLowerWorkerThenTheEarlierSpan) {
    WithPool(PoolKind::kMany, [] {
        JeoFragBuffer buffer(8, 4);
        // Worker 3 is used below, and spans for a worker that does not exist are dropped.
        ASSERT_GE(buffer.WorkerCount(), 4);
        Clear(buffer);
        buffer.AddFrag({0, 2, 1}, {7, 2, 1}, 10, 0, 1);
        buffer.AddFrag({0, 2, 1}, {7, 2, 1}, 20, 0, 0);
        buffer.AddFrag({0, 2, 1}, {7, 2, 1}, 30, 0, 1);
        buffer.AddFrag({0, 2, 1}, {7, 2, 1}, 40, 0, 0);
        buffer.AddFrag({4, 2, 0.5f}, {7, 2, 0.5f}, 50, 0, 3);
        buffer.AddFrag({4, 2, 0.5f}, {7, 2, 0.5f}, 60, 0, 3);
        buffer.AddFrag({6, 2, 0.25f}, {7, 2, 0.25f}, 70, 0, 3);
        buffer.Render();
        // Columns 0 to 3 have four spans at depth 1: worker 0 beats worker 1 although 10 was added
        // first, and within worker 0 the earlier 20 beats 40. In columns 4 and 5 the nearer 50
        // wins over every depth of 1 and over the later 60. Columns 6 and 7 go to 70, the nearest
        // of all.
        const int kExpected[8] = {20, 20, 20, 20, 50, 50, 70, 70};
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(PixelAt(buffer, column, 2).id0, kExpected[column]);
    });
}

TEST(JeoFragBuffer, AFullBinTakesASecondChunkAndKeepsItForTheNextFrame) {
    JeoFragBuffer buffer(20, 4);
    // The second round fills the bin again and must get by with the two chunks kept from the
    // first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Clear(buffer);
        // Each span is nearer than the ones before it, so a column keeps the last span over it.
        for (int k = 0; k <= kJeoFragChunk; ++k) {
            const float column = float(k % 20), depth = float(kJeoFragChunk + 1 - k);
            buffer.AddFrag({column, 3, depth}, {column, 3, depth}, round, k, 0);
        }
        EXPECT_EQ(buffer.Bin(3).fragCount, kJeoFragChunk + 1);
        EXPECT_EQ(buffer.Bin(3).chunkCount, 2);
        buffer.Render();
        EXPECT_EQ(buffer.Bin(3).fragCount, 0);
        EXPECT_EQ(buffer.Bin(3).chunkCount, 2);
        EXPECT_EQ(PixelAt(buffer, kJeoFragChunk % 20, 3).id1, kJeoFragChunk);
        // Column 3 belongs to span kJeoFragChunk - 1 only while the chunk size leaves 4 when
        // divided by 20, so another chunk size may need another column here.
        EXPECT_EQ(PixelAt(buffer, 3, 3).id1, kJeoFragChunk - 1);
        EXPECT_EQ(PixelAt(buffer, 3, 3).id0, round);
        EXPECT_EQ(PixelAt(buffer, 3, 2).id0, -1);
    }
}

TEST(JeoFragBuffer, TheMergedGridIsTheSameOnEveryPool) {
    const int W = 97, H = 61, kTriangles = 600;
    std::mt19937 random(11);
    // Corners may fall up to 10 outside the grid, which brings clipping on all sides into the
    // comparison.
    std::uniform_real_distribution<float> across(-10, W + 10), down(-10, H + 10), jitter(0, 1e-3f);
    std::vector<Vector3f> corners;
    for (int i = 0; i < kTriangles; ++i) {
        // Depths of neighbouring triangles are 0.01 apart and the jitter stays near 0.001 at most,
        // so their ranges do not overlap. A tie would go to the lower worker, and which worker
        // draws a triangle depends on the pool.
        const float depth = 1 + 0.01f * float(i);  // no two triangles share a depth
        for (int k = 0; k < 3; ++k) corners.push_back({across(random), down(random), depth + jitter(random)});
    }
    std::vector<JeoFragPixel> reference;
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        JeoFragBuffer buffer(W, H);
        Clear(buffer);
        DrawTask draw(&buffer, &corners);
        RunParallelTask(&draw, 0, kTriangles, 8);
        buffer.Render();
        const std::vector<JeoFragPixel> grid(buffer.Pixels(), buffer.Pixels() + W * H);
        // The first pool's grid becomes the reference, and later pools must match it exactly,
        // depths included.
        if (reference.empty()) reference = grid;
        for (int i = 0; i < W * H; ++i) {
            ASSERT_EQ(grid[i].id0, reference[i].id0) << i;
            ASSERT_EQ(grid[i].depth, reference[i].depth) << i;
        }
    });
    const int drawn =
        int(std::count_if(reference.begin(), reference.end(), [](auto& p) { return p.id0 >= 0; }));
    // Over half of the 5917 pixels must be covered, so equal but nearly empty grids do not pass.
    EXPECT_GT(drawn, W * H / 2);
}

TEST(JeoFragBuffer, AGridOfNoPixelsDrawsNothing) {
    const struct { int width, height; } kSizes[] = {{0, 5}, {5, -1}, {32768, 2}, {2, 40000}};
    for (const auto& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        // One bad side, whether zero, negative or too long, makes both sides 0. The calls that
        // follow must then do nothing, as there are no rows to hold a span.
        JeoFragBuffer buffer(s.width, s.height);
        EXPECT_EQ(buffer.Width(), 0);
        EXPECT_EQ(buffer.Height(), 0);
        buffer.Triangle({0, 0, 1}, {4, 0, 1}, {0, 1.5f, 1}, 1, 1, 0);
        buffer.AddFrag({0, 0, 1}, {1, 0, 1}, 1, 1, 0);
        EXPECT_EQ(FragmentsAdded(buffer), 0);
        buffer.Render();
    }
}
