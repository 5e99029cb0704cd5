#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Mave/Main/planar/ZPlanarCandidateFOM.h"
#include "Mave/Main/planar/ZWarpFOM.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr int kW = 45, kH = 21;

// Quad k of a family of perspective quads, each a little off the last.
std::vector<Vector> Quad(int k) {
    std::vector<Vector> quad = SkewCorners();
    for (Vector& v : quad) v = {v.x + 0.011 * k, v.y - 0.007 * k, v.z};
    return quad;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Candidates seen again (singly, in a batch, after being pushed out of what is kept, twice in one batch)
// score exactly as a fresh comparison does, for the warp figure of merit and for a whole warp, on every pool.
TEST(ZPlanarRefineFOM, RepeatedCandidatesScoreAsFreshOnes) {
    const WarpSource source(64, 48, 1, 0, 0, 64, 48, 71u);
    const ImagePtr ref(RandomSource(kW, kH, 2, 0, 0, 0, 0, 72u));
    const int order[] = {0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 10};
    const std::vector<std::vector<int>> batches = {{0, 11, 0}, {11, 12, 1}, {2, 3}, {12, 12}};
    for (int method : {0, 2}) {
        const ZPlanarMatch match{ref.get(), &source.rd, {2, 1, kW - 4, kH - 2}, 1, method};
        ForEachPool([&](PoolKind kind) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", " << PoolName(kind));
            ZPlanarRefineFOM fresh(match);
            auto freshFom = [&](int k) {
                ZPlanarRefineFOM once(match);
                return once(Quad(k).data());
            };
            for (int k : order) {
                const double fom = fresh(Quad(k).data());
                EXPECT_LT(fom, 1000.0);
                EXPECT_TRUE(SameBits(fom, freshFom(k))) << "quad " << k;
            }
            for (const std::vector<int>& batch : batches) {
                std::vector<Vector> corners;
                for (int k : batch) {
                    const std::vector<Vector> quad = Quad(k);
                    corners.insert(corners.end(), quad.begin(), quad.end());
                }
                std::vector<double> out(batch.size());
                fresh.Several(corners.data(), static_cast<int>(batch.size()), out.data());
                for (size_t i = 0; i < batch.size(); ++i)
                    EXPECT_TRUE(SameBits(out[i], freshFom(batch[i]))) << "batch quad " << batch[i];
            }
        });
    }
}
