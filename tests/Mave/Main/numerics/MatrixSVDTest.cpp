#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/SVDdecompose.h"

namespace {

using Vec = std::vector<double>;

// A matrix over a vector's storage, taken back before the destructor runs.
struct View {
    Matrix m;
    View(Vec& v, int64_t r, int64_t c) : m(v.data(), r, c, r * c) {}
    ~View() { m.data = nullptr; }
};

Vec Random(int64_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(count);
    for (double& x : a) x = u(gen);
    return a;
}

// A well-conditioned square matrix: random plus n on the diagonal.
Vec WellConditioned(int n, unsigned seed, bool symmetric) {
    Vec a = Random(n * n, seed);
    for (int i = 0; i < n; ++i) {
        a[i * n + i] += n;
        if (symmetric)
            for (int j = 0; j < i; ++j) a[j * n + i] = a[i * n + j];
    }
    return a;
}

Vec Product(const Vec& a, const Vec& x, int m, int n) {
    Vec y(m, 0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) y[i] += a[i * n + j] * x[j];
    return y;
}

// A 2×2 matrix with a NaN, whose decomposition does not converge.
Vec Failing() { return {std::numeric_limits<double>::quiet_NaN(), 1, 1, 1}; }

TEST(MatrixSVD, RankAndThresholdRule) {
    // Columns spanning a plane: the third is the sum of the first two.
    Vec plane = Random(5 * 3, 3);
    for (int i = 0; i < 5; ++i) plane[i * 3 + 2] = plane[i * 3] + plane[i * 3 + 1];
    View p(plane, 5, 3);
    Matrix sv;
    EXPECT_EQ(p.m.Rank(-1e-6, &sv), 2);
    ASSERT_EQ(sv.rows, 3);
    ASSERT_EQ(sv.cols, 1);
    double svMax = 0;
    for (int j = 0; j < 3; ++j) svMax = std::max(svMax, sv.data[j]);
    EXPECT_GT(svMax, 0);
    EXPECT_EQ(p.m.Rank(1e6, nullptr), 0);  // absolute threshold above every value

    // A negative tol on a zero matrix makes the threshold 0: every value is dropped.
    Vec zeros(9, 0.0), x(3, 5.0), b(3, 1.0);
    View z(zeros, 3, 3), mx(x, 3, 1), mb(b, 3, 1);
    EXPECT_EQ(z.m.Rank(-1e-6, nullptr), 0);
    EXPECT_EQ(z.m.Axb(mx.m, mb.m, -1e-6, nullptr), 3);
    for (double v : x) EXPECT_EQ(v, 0);

    Vec bad = Failing();
    View f(bad, 2, 2);
    Matrix untouched;
    EXPECT_EQ(f.m.Rank(-1e-6, &untouched), 0);
    EXPECT_EQ(untouched.data, nullptr);
}

TEST(MatrixSVD, AxbSolvesAndDrops) {
    const int n = 6;
    Vec a = WellConditioned(n, 11, false), xs = Random(n, 12), b = Product(a, xs, n, n), x(n);
    View ma(a, n, n), mb(b, n, 1), mx(x, n, 1);
    EXPECT_EQ(ma.m.Axb(mx.m, mb.m, -1e-6, nullptr), 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xs[i], 1e-12);

    // An exactly zero singular value is dropped with tol 0; the solution is the minimum-norm one.
    Vec d = {2, 0, 0, 0, 0, 0, 0, 0, 4}, db = {2, 7, 8}, dx(3);
    View md(d, 3, 3), mdb(db, 3, 1), mdx(dx, 3, 1);
    EXPECT_EQ(md.m.Axb(mdx.m, mdb.m, 0, nullptr), 1);
    EXPECT_NEAR(dx[0], 1, 1e-15);
    EXPECT_EQ(dx[1], 0);
    EXPECT_NEAR(dx[2], 2, 1e-15);

    // Least squares on a tall system.
    Vec t = Random(8 * 3, 13), ts = {0.5, -1, 2}, tb = Product(t, ts, 8, 3), tx(3);
    View mt(t, 8, 3), mtb(tb, 8, 1), mtx(tx, 3, 1);
    EXPECT_EQ(mt.m.Axb(mtx.m, mtb.m, -1e-6, nullptr), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tx[i], ts[i], 1e-12);

    Vec bad = Failing(), fx = {3, 3, 3};
    View f(bad, 2, 2), mfx(fx, 3, 1);
    EXPECT_EQ(f.m.Axb(mfx.m, mb.m, -1e-6, nullptr), -1);
    for (double v : fx) EXPECT_EQ(v, 0);  // x.size elements
}

TEST(MatrixSVD, AxbFlipSolvesSymmetricAndCancels) {
    const int n = 7;
    Vec a = WellConditioned(n, 21, true), xs = Random(n, 22), b = Product(a, xs, n, n), x(n);
    View ma(a, n, n), mb(b, n, 1), mx(x, n, 1);
    volatile int cancel = 1;  // ignored below 160000 elements
    Matrix sv;
    EXPECT_EQ(ma.m.AxbFlip(mx.m, mb.m, -1e-6, &sv, &cancel), 0);
    EXPECT_EQ(sv.rows, n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xs[i], 1e-12);

    const int big = 400;
    Vec la = WellConditioned(big, 23, true), lb(big, 1.0), lx(big, 9.0);
    View mla(la, big, big), mlb(lb, big, 1), mlx(lx, big, 1);
    EXPECT_EQ(mla.m.AxbFlip(mlx.m, mlb.m, -1e-6, nullptr, &cancel), -1);
    for (double v : lx) EXPECT_EQ(v, 0);

    Vec tall = Random(6, 24), tx(2, 4.0);
    View mtall(tall, 3, 2), mtx(tx, 2, 1);
    EXPECT_EQ(mtall.m.AxbFlip(mtx.m, mb.m, -1e-6, nullptr, nullptr), -1);
    EXPECT_EQ(tx[0], 0);
}

TEST(MatrixSVD, NullAndPrincipalVectors) {
    // Rank 2: the rows lie in the plane with normal (1, 2, 2)/3.
    Vec r = {2, -1, 0, 0, 1, -1, 2, 0, -1};
    View mr(r, 3, 3);
    Vec out(3);
    View mo(out, 3, 1);
    EXPECT_NEAR(mr.m.NullVec(mo.m), 0, 1e-14);
    const double sign = out[0] < 0 ? -1 : 1;
    EXPECT_NEAR(sign * out[0], 1.0 / 3, 1e-14);
    EXPECT_NEAR(sign * out[1], 2.0 / 3, 1e-14);
    EXPECT_NEAR(sign * out[2], 2.0 / 3, 1e-14);

    // Equal values: the first column of V wins for both searches.
    Vec id = {1, 0, 0, 0, 1, 0, 0, 0, 1}, u = id, v(9), w(3);
    ASSERT_EQ(SVDdecompose(u.data(), v.data(), 3, 3, w.data(), nullptr), -1);
    View mi(id, 3, 3);
    EXPECT_EQ(mi.m.NullVec(mo.m), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], v[i * 3]);
    out = {7, 7, 7};
    EXPECT_EQ(mi.m.PrincipalVec(mo.m), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], v[i * 3]);

    // A row-shaped out takes consecutive elements of V's rows.
    Vec row(2);
    View mrow(row, 1, 2);
    mi.m.NullVec(mrow.m);
    EXPECT_EQ(row[0], v[0]);
    EXPECT_EQ(row[1], v[1]);

    Vec zeros(4, 0.0), keep = {5, 5};
    View mz(zeros, 2, 2), mk(keep, 2, 1);
    EXPECT_EQ(mz.m.PrincipalVec(mk.m), 0);  // nothing positive: out untouched
    EXPECT_EQ(keep[0], 5);

    Vec bad = Failing();
    View f(bad, 2, 2);
    EXPECT_EQ(f.m.NullVec(mk.m), -1.0);
    EXPECT_EQ(f.m.PrincipalVec(mk.m), -1.0);
    EXPECT_EQ(keep[0], 5);
}

TEST(MatrixSVD, Inverses) {
    const int n = 5;
    const Vec a0 = WellConditioned(n, 31, false);
    Vec a = a0, inv(n * n);
    View ma(a, n, n), mi(inv, n, n);
    EXPECT_EQ(mi.m.MInv(ma.m, -1e-10), 0);
    Vec prod(n * n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += inv[i * n + k] * a0[k * n + j];
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-13);
        }
    // In place: src may be this.
    EXPECT_EQ(ma.m.MInv(ma.m, -1e-10), 0);
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(a[i], inv[i]);

    Matrix u, v, w, winv;
    Vec d(n * n);
    View md(d, n, n);
    Vec src = a0;
    View ms(src, n, n);
    EXPECT_EQ(md.m.MInvDecomp(ms.m, u, v, w, winv, -1e-10), 0);
    EXPECT_EQ(u.rows, n);
    EXPECT_EQ(winv.rows, n);
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(d[i], inv[i]);
    for (int j = 0; j < n; ++j) EXPECT_EQ(winv.data[j], 1 / w.data[j]);

    // Pseudo-inverse of a tall matrix: pinv·A = I.
    const Vec t = Random(7 * 3, 32);
    Vec tc = t, pinv(3 * 7);
    View mt(tc, 7, 3), mp(pinv, 3, 7);
    EXPECT_EQ(mt.m.PseudoInv(mp.m, -1e-6), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 7; ++k) s += pinv[i * 7 + k] * t[k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-13);
        }

    // Failed decompositions: MInv and PseudoInv leave their outputs, MInvDecomp sets the identity.
    Vec bad = Failing(), out = {8, 8, 8, 8};
    View f(bad, 2, 2), mo(out, 2, 2);
    EXPECT_EQ(mo.m.MInv(f.m, -1e-10), -1);
    EXPECT_EQ(f.m.PseudoInv(mo.m, -1e-6), -1);
    EXPECT_EQ(out, Vec(4, 8));
    EXPECT_EQ(mo.m.MInvDecomp(f.m, u, v, w, winv, -1e-10), -1);
    EXPECT_EQ(out, (Vec{1, 0, 0, 1}));
}

}  // namespace
