/*
 * Checks the sizes, rectangles and pixel mappings that ROIalyzer derives from a FrameDesc, a field
 * index, an input size and option flags. A test fills a frame, builds the analyser and compares
 * its public fields or mapped points with worked numbers; NeedsROI is called before roiRect or
 * cropRect is read. The round-trip tests build a normal and an apply analyser from one shot, with
 * aspects and sizes swapped, and send a pixel through both. Where distortion is set,
 * InitLensManager runs before the analyser is built.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/preproc/ROIalyzer.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A plain 16:9 frame with square pixels and full resolution.
void Plain(FrameDesc& d) {
    d.resolution = 1;
    d.sourceAspect = d.outputAspect = 16.0 / 9.0;
}

// Compares edge by edge, so that a failure names the edge that is off.
void ExpectRect(const QvRect& r, QvRect want) {
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.right, want.right);
    EXPECT_EQ(r.bottom, want.bottom);
}

QvPoint Map(const ROIalyzer& roi, QvPoint fin) {
    // NaN makes a mapping that reports success without writing its result fail the caller's
    // EXPECT_NEAR, since no comparison with NaN holds.
    QvPoint src{NAN, NAN};
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so can't be
    // used in a function that returns a point.
    EXPECT_EQ(roi.WarpFinImgToSrcImg(fin, &src), 1);
    return src;
}

TEST(ROIalyzer, GeometryTable) {
    const struct {
        const char* name;
        int apply, decimation, options;
        DRect pad;
        // The units run from -1 to 1 across the frame: centre 0.2 and half-width 0.3 start at (0.2
        // - 0.3 + 1) / 2 * 1920 = 864 and end at (0.5 + 1) / 2 * 1920 = 1440.
        DRect preROI;  // centre u, centre v, half-width, half-height
        // In the normal order padding is added to the input: 0.1 * 1920 = 192 on each side gives
        // 2304. In the apply order the input is already padded, so the final width is 1920 / 1.2 =
        // 1600, and padR and padB hold the far edge of the inner picture (160 + 1600 = 1760), not
        // a margin.
        int finW, finH, padL, padT, padR, padB, paddedW, paddedH, outW, outH;
        // roiRect is in output pixels, after decimation. cropRect is in full-size source pixels
        // and a little larger than the region: 864 to 1440 becomes 862 to 1443.
        QvRect roiRect, cropRect;
        // Expected result of NeedsROI: 1 when the region misses the frame. With centre 2 and
        // half-width 0.5 the left edge is 2400 while the right is cut to 1920, so the rectangle is
        // inverted.
        int empty;
    } kCases[] = {
        {"plain",
         0,
         1,
         0,
         {0, 0, 0, 0},
         {0, 0, 1, 1},
         1920,
         1080,
         0,
         0,
         0,
         0,
         1920,
         1080,
         1920,
         1080,
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         0},
        {"padded",
         0,
         1,
         0,
         {0.1, 0.05, 0.1, 0.05},
         {0, 0, 1, 1},
         1920,
         1080,
         192,
         54,
         192,
         54,
         2304,
         1188,
         2304,
         1188,
         {0, 0, 2304, 1188},
         {0, 0, 1920, 1080},
         0},
        {"negative padding is none",
         0,
         1,
         0,
         {-0.1, -0.2, 0, 0},
         {0, 0, 1, 1},
         1920,
         1080,
         0,
         0,
         0,
         0,
         1920,
         1080,
         1920,
         1080,
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         0},
        {"apply padded",
         1,
         1,
         0,
         {0.1, 0.05, 0.1, 0.05},
         {0, 0, 1, 1},
         1600,
         982,
         160,
         49,
         1760,
         1031,
         1920,
         1080,
         1920,
         1080,
         {0, 0, 1920, 1080},
         {0, 0, 1600, 982},
         0},
        {"region",
         0,
         1,
         0,
         {0, 0, 0, 0},
         {0.2, -0.1, 0.3, 0.4},
         1920,
         1080,
         0,
         0,
         0,
         0,
         1920,
         1080,
         1920,
         1080,
         {864, 270, 1440, 702},
         {862, 268, 1443, 705},
         0},
        {"region decimated",
         0,
         2,
         0,
         {0, 0, 0, 0},
         {0.2, -0.1, 0.3, 0.4},
         1920,
         1080,
         0,
         0,
         0,
         0,
         960,
         540,
         960,
         540,
         {432, 135, 720, 351},
         {862, 268, 1444, 706},
         0},
        {"quick ignores region and decimation",
         0,
         2,
         kRoiQuick,
         {0, 0, 0, 0},
         {0.2, -0.1, 0.3, 0.4},
         1920,
         1080,
         0,
         0,
         0,
         0,
         1920,
         1080,
         1920,
         1080,
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         0},
        {"region outside",
         0,
         1,
         0,
         {0, 0, 0, 0},
         {2.0, 0, 0.5, 0.5},
         1920,
         1080,
         0,
         0,
         0,
         0,
         1920,
         1080,
         1920,
         1080,
         {2400, 270, 1920, 810},
         {0, 0, 0, 0},
         1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameDesc d;
        Plain(d);
        d.pipelineOrder = c.apply;
        d.resolution = c.decimation;
        d.padding = c.pad;
        d.roi = c.preROI;
        ROIalyzer roi(d, 0, 1920, 1080, c.options);
        // Comes before the rectangle checks below, which read what this call works out.
        EXPECT_EQ(roi.NeedsROI(), c.empty);
        EXPECT_EQ(roi.finWid, c.finW);
        EXPECT_EQ(roi.finHei, c.finH);
        EXPECT_EQ(roi.padLeftPix, c.padL);
        EXPECT_EQ(roi.padTopPix, c.padT);
        EXPECT_EQ(roi.padRightPix, c.padR);
        EXPECT_EQ(roi.padBottomPix, c.padB);
        EXPECT_EQ(roi.paddedWid, c.paddedW);
        EXPECT_EQ(roi.paddedHei, c.paddedH);
        EXPECT_EQ(roi.outWid, c.outW);
        EXPECT_EQ(roi.outHei, c.outH);
        ExpectRect(roi.roiRect, c.roiRect);
        // With an empty region the crop isn't compared, so the zeros in that table row are mere
        // filler.
        if (!c.empty) ExpectRect(roi.cropRect, c.cropRect);
        roi.ReleaseMaps();
    }
}

// The cases settle on 0, 2 or 4: 3 drops to 2, while 5, 8 and a million drop to 4, giving 1920 / 4
// = 480. Zero and negative values become 0, which still means full size, so decimation can't be
// used as a divisor unchecked.
TEST(ROIalyzer, UnsupportedDecimationCountsAsTheNearestLowerOne) {
    const struct {
        int resolution, decimation, outW, outH;
    } kCases[] = {
        {-3, 0, 1920, 1080}, {0, 0, 1920, 1080}, {3, 2, 960, 540},
        {5, 4, 480, 270},    {8, 4, 480, 270},   {1000000, 4, 480, 270},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.resolution);
        FrameDesc d;
        Plain(d);
        d.resolution = c.resolution;
        ROIalyzer roi(d, 0, 1920, 1080, 0);
        EXPECT_EQ(roi.decimation, c.decimation);
        EXPECT_EQ(roi.outWid, c.outW);
        EXPECT_EQ(roi.outHei, c.outH);
        EXPECT_EQ(roi.NeedsROI(), 0);
        // The crop is measured in source pixels, so decimation doesn't shrink it.
        EXPECT_EQ(roi.cropRect.right, 1920);
    }
}

// The limit is 65536 pixels a side. The 33.2 case passes it narrowly: 33.2 * 1920 = 63744 of
// padding plus the 1920 of the picture makes 65664. The NaN, infinite and negative values must
// also end in a usable size.
TEST(ROIalyzer, HugePaddingOrOutputSizeStaysWithinTheLargestFrame) {
    const struct {
        const char* name;
        int apply, outputW, outputH;
        DRect pad;
    } kCases[] = {
        {"huge fractions", 0, 0, 0, {1e9, 1e9, 1e9, 1e9}},
        {"infinite and NaN fractions", 0, 0, 0, {INFINITY, NAN, 3e4, INFINITY}},
        {"one side just too wide", 0, 0, 0, {33.2, 0, 0, 0}},
        {"huge explicit size", 0, 1 << 30, 1 << 30, {0, 0, 0, 0}},
        {"negative explicit size", 0, -5, -1, {0, 0, 0, 0}},
        {"apply with explicit size", 1, 1920, 1080, {1e12, 1e12, 0, 0}},
        {"apply, padded input", 1, 0, 0, {1e12, 1e12, 1e12, 1e12}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameDesc d;
        Plain(d);
        d.pipelineOrder = c.apply;
        d.outputWidth = c.outputW;
        d.outputHeight = c.outputH;
        d.padding = c.pad;
        ROIalyzer roi(d, 0, 1920, 1080, 0);
        for (int side : {roi.paddedWid, roi.paddedHei, roi.outWid, roi.outHei, roi.finWid, roi.finHei}) {
            EXPECT_GT(side, 0);
            EXPECT_LE(side, 65536);
        }
        // The apply order is left out because its right and bottom values are far edges, so the
        // sum below would count the picture twice.
        if (!c.apply) {
            // The fractions the mapping uses agree with the padding in pixels.
            EXPECT_NEAR(roi.pad[0] * roi.workWid, roi.padLeftPix, 0.5);
            // Half a pixel allows for rounding to whole pixels. A larger gap would mean that the
            // pixels were limited but the fractions were not, and the mapping would drift from the
            // image size.
            EXPECT_NEAR(roi.pad[3] * roi.workHei, roi.padBottomPix, 0.5);
            EXPECT_EQ(roi.paddedWid, roi.workWid + roi.padLeftPix + roi.padRightPix);
        }
        // Called for the rectangle it fills in; whether the region is empty doesn't matter here.
        roi.NeedsROI();
        EXPECT_LE(roi.roiRect.right, 65536);
        roi.ReleaseMaps();
    }
}

TEST(ROIalyzer, IdentityAndPaddingMapPixels) {
    FrameDesc d;
    Plain(d);
    ROIalyzer plain(d, 0, 1920, 1080, 0);
    EXPECT_EQ(plain.homographyFinal, 1);
    // The fractional point shows that positions aren't rounded to whole pixels on the way.
    for (QvPoint p : {QvPoint{0, 0}, QvPoint{1919, 1079}, QvPoint{700.25, 33.5}}) {
        const QvPoint s = Map(plain, p);
        EXPECT_NEAR(s.x, p.x, 1e-9);
        EXPECT_NEAR(s.y, p.y, 1e-9);
    }
    d.padding = {0.1, 0.05, 0.1, 0.05};
    d.outputAspect = 2304.0 / 1188.0;  // the padded aspect: no reprojection
    ROIalyzer padded(d, 0, 1920, 1080, 0);
    // The final image starts at the corner of the padding, 192 pixels left of and 54 above the
    // source origin. Positions outside the source are therefore valid results, and Map still
    // expects a return of 1.
    const QvPoint s = Map(padded, {0, 0});
    EXPECT_NEAR(s.x, -192, 1e-9);
    EXPECT_NEAR(s.y, -54, 1e-9);
}

// Lens coordinates of a final pixel, dehomogenised.
QvPoint ToLens(const ROIalyzer& roi, QvPoint p) {
    // The matrix is stored by columns: elements 0, 3 and 6 give x, 1, 4 and 7 give y, and 2, 5 and
    // 8 give the divisor.
    const double* m = roi.finToLens;
    const double w = m[2] * p.x + m[5] * p.y + m[8];
    return {(m[0] * p.x + m[3] * p.y + m[6]) / w, (m[1] * p.x + m[4] * p.y + m[7]) / w};
}

TEST(ROIalyzer, ReprojectionZoomFovAndPan) {
    const QvPoint probes[] = {{0, 0}, {1919, 0}, {960, 540}, {100, 1000}};
    // Measures from pixel centres, so the middle of the frame, 959.5, gives exactly 0 and pixel 0
    // gives 1/1920 - 1, just inside the edge.
    auto normalised = [](QvPoint p) { return QvPoint{(2 * p.x + 1) / 1920 - 1, (2 * p.y + 1) / 1080 - 1}; };
    {
        SCOPED_TRACE("zoom");
        FrameDesc d;
        Plain(d);
        // A zoom of 1.25 shows 1 / 1.25 = 0.8 of the width and height, hence the factor below.
        d.fields[0].scale = 1.25;
        ROIalyzer roi(d, 0, 1920, 1080, 0);
        for (QvPoint p : probes) {
            const QvPoint l = ToLens(roi, p), n = normalised(p);
            EXPECT_NEAR(l.x, 0.8 * n.x, 1e-12);
            EXPECT_NEAR(l.y, 0.8 * n.y, 1e-12);
        }
    }
    {
        SCOPED_TRACE("field of view alone");
        FrameDesc d;
        Plain(d);
        // Without pan, roll or zoom the field of view cancels out, so the lens position has to
        // equal the normalised one.
        d.fields[0].angle = 1.1;
        ROIalyzer roi(d, 0, 1920, 1080, 0);
        for (QvPoint p : probes) {
            const QvPoint l = ToLens(roi, p), n = normalised(p);
            EXPECT_NEAR(l.x, n.x, 1e-12);
            EXPECT_NEAR(l.y, n.y, 1e-12);
        }
    }
    {
        SCOPED_TRACE("pan");
        FrameDesc d;
        Plain(d);
        d.fields[1].shift[0] = 0.1;  // the second field's record
        d.fields[1].angle = 0.9;
        // The second argument picks the entry of fields; with 0 the pan set above would have no
        // effect.
        ROIalyzer roi(d, 1, 1920, 1080, 0);
        // f is the focal length in half-widths, from half the angle of 0.9. Turning the ray (x, y,
        // f) by 0.1 and dividing by its new depth gives the formulas below; the centre lands at f
        // * t, about 0.21.
        const double f = 1 / tan(0.45), t = tan(0.1);
        for (QvPoint p : probes) {
            const QvPoint n = normalised(p), l = ToLens(roi, p);
            const double w = -t / f * n.x + 1;
            EXPECT_NEAR(l.x, (n.x + f * t) / w, 1e-12);
            EXPECT_NEAR(l.y, n.y / cos(0.1) / w, 1e-12);
        }
    }
}

// Source pixels on a grid of the final image; the region's border and inside.
const QvPoint kGrid[] = {{0, 0}, {2303, 0}, {2303, 1187}, {0, 1187}, {1152, 594}, {400, 900}, {1800, 150}};

TEST(ROIalyzer, ApplyVariantInvertsNormalThroughLensAndReprojection) {
    InitLensManager();
    const struct {
        const char* name;
        double k, cubic, scale, pan, roll, zoom;
    } kCases[] = {
        {"lens only", 0.05, 0, 1, 0, 0, 1},
        {"lens, cubic and scale", -0.04, 0.01, 1.02, 0, 0, 1},
        {"lens with pan, roll and zoom", 0.03, 0, 1, 0.05, 0.02, 1.1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameDesc normal;
        Plain(normal);
        normal.padding = {0.1, 0.05, 0.1, 0.05};
        normal.outputAspect = 2304.0 / 1188.0;
        normal.distortion = c.k;
        normal.cubic = c.cubic;
        normal.scale = c.scale;
        normal.fields[0].shift[0] = c.pan;
        normal.fields[0].rotation = c.roll;
        normal.fields[0].scale = c.zoom;
        // Set before the copy below, so that both variants carry it.
        normal.needsWarp = 1;
        // Copied once the lens and view settings are complete, so both describe the same shot and
        // differ just in order and aspects.
        FrameDesc apply(normal);
        apply.pipelineOrder = 1;
        apply.sourceAspect = normal.outputAspect;  // the shot's aspects swap roles in the apply variant
        apply.outputAspect = normal.sourceAspect;
        ROIalyzer forward(normal, 0, 1920, 1080, 0);
        ROIalyzer back(apply, 0, 2304, 1188, 0);
        // Makes sure that the lens really takes part; if it were treated as an identity, the round
        // trip would prove nothing about undoing it.
        ASSERT_EQ(forward.lensIdentity, 0);
        // Taking the padding off again: 2304 / 1.2 = 1920 and 1188 / 1.1 = 1080.
        ASSERT_EQ(back.finWid, 1920);
        ASSERT_EQ(back.finHei, 1080);
        for (QvPoint p : kGrid) {
            const QvPoint s = Map(forward, p);
            QvPoint again;
            // Takes the source position back to the final image. ASSERT stops here on failure,
            // before the unset point is read.
            ASSERT_EQ(back.WarpApplyFlat(s, &again), 1);
            EXPECT_NEAR(again.x, p.x, 1e-3);
            EXPECT_NEAR(again.y, p.y, 1e-3);
        }
        forward.ReleaseMaps();
        back.ReleaseMaps();
    }
}

TEST(ROIalyzer, LensOnlyCoversThePaddedImageThroughTheLens) {
    InitLensManager();
    FrameDesc d;
    Plain(d);
    d.padding = {0.1, 0.05, 0.1, 0.05};
    d.distortion = 0.05;
    d.fields[0].shift[0] = 0.3;  // reprojection is ignored in lens-only mode
    ROIalyzer roi(d, 0, 1920, 1080, kRoiLensOnly);
    EXPECT_EQ(roi.needsWarp, 1);
    QvPoint centre;
    // The centre of the padded image, (2304 - 1) / 2 = 1151.5, must meet that of the source,
    // 959.5. Distortion leaves the centre in place, whereas the pan of 0.3 would move it if it
    // were used.
    roi.WarpLensOnly({1151.5, 593.5}, &centre);
    EXPECT_NEAR(centre.x, 959.5, 1e-9);
    EXPECT_NEAR(centre.y, 539.5, 1e-9);
    QvPoint corner;
    roi.WarpLensOnly({0, 0}, &corner);
    // Padding alone would put this corner at exactly -192.
    EXPECT_LT(corner.x, -192);  // barrel correction pulls the padded corner further out
    roi.ReleaseMaps();
}

TEST(ROIalyzer, RaysBehindTheCameraMapNothingEvenWhenDecimated) {
    FrameDesc d;
    Plain(d);
    d.resolution = 2;
    d.fields[0].shift[0] = kPi;  // looking backwards
    ROIalyzer roi(d, 0, 1920, 1080, 0);
    QvPoint s;
    // After half a turn, dividing by the negative depth would still give finite coordinates, so
    // the return value is what tells that there is no source point.
    EXPECT_EQ(roi.WarpFinImgToSrcImg({480, 270}, &s), 0);
    EXPECT_EQ(roi.NeedsROI(), 1);
}

TEST(ROIalyzer, Vr360RectilinearViewRoundTrip) {
    const int eqW = 2048, eqH = 1024, viewW = 640, viewH = 480;
    FrameDesc normal;
    normal.resolution = 1;
    // Bit 1 selects 360 handling and kVrRectilinear a flat view cut from the sphere; the last test
    // sets bit 1 alone and gets an equirectangular output.
    normal.optionBits = 1 | kVrRectilinear;
    normal.sourceAspect = 2;
    normal.outputAspect = 4.0 / 3.0;
    normal.outputWidth = viewW;
    normal.outputHeight = viewH;
    normal.fields[0].shift[0] = 0.7;
    normal.fields[0].shift[1] = -0.2;
    normal.fields[0].rotation = 0.1;
    normal.fields[0].angle = 1.2;
    FrameDesc apply(normal);
    apply.pipelineOrder = 1;
    // The apply variant runs from the view back to the sphere, so output size and aspects are
    // exchanged, and its input size below is that of the view.
    apply.outputWidth = eqW;
    apply.outputHeight = eqH;
    apply.sourceAspect = normal.outputAspect;
    apply.outputAspect = normal.sourceAspect;
    ROIalyzer forward(normal, 0, eqW, eqH, 0);
    ROIalyzer back(apply, 0, viewW, viewH, 0);
    EXPECT_EQ(forward.NeedsROI(), 0);
    // The whole sphere is kept as the crop although the view sees just part of it.
    ExpectRect(forward.cropRect, {0, 0, eqW, eqH});
    for (QvPoint p : {QvPoint{0, 0}, QvPoint{639, 479}, QvPoint{320, 240}, QvPoint{17, 401}}) {
        const QvPoint s = Map(forward, p);
        QvPoint again;
        ASSERT_EQ(back.WarpSrcImgToFinImg360(s, &again), 1);
        EXPECT_NEAR(again.x, p.x, 1e-6);
        EXPECT_NEAR(again.y, p.y, 1e-6);
    }
    // The opposite direction lies behind the view.
    const QvPoint centre = Map(forward, {319.5, 239.5});
    QvPoint behind;
    // The opposite direction is half the width further round and mirrored in height. fmod wraps it
    // past the right edge: x = 1500 gives 2524, then 476.
    EXPECT_EQ(back.WarpSrcImgToFinImg360({fmod(centre.x + eqW / 2.0, eqW), eqH - 1 - centre.y}, &behind), 0);
}

TEST(ROIalyzer, Vr360EquirectangularWithoutRotationIsIdentity) {
    FrameDesc d;
    d.resolution = 1;
    d.optionBits = 1;
    d.sourceAspect = d.outputAspect = 2;
    // Both sides are equirectangular with aspect 2 and no view angle is set, so positions must
    // come back unchanged, fractions included.
    ROIalyzer roi(d, 0, 2048, 1024, 0);
    for (QvPoint p : {QvPoint{0, 0}, QvPoint{2047, 1023}, QvPoint{1000.5, 300.25}}) {
        const QvPoint s = Map(roi, p);
        EXPECT_NEAR(s.x, p.x, 1e-9);
        EXPECT_NEAR(s.y, p.y, 1e-9);
    }
}

}  // namespace
