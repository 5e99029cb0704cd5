/*
 * Works out how pixels of an output picture and its source image correspond, and which source
 * rectangle an output region needs. The constructor turns the frame's settings into sizes,
 * padding, normalising scales and combined matrices, which the point mappings then only read. Flat
 * frames pass through a homography and, unless the lens is the identity, the lens step; spherical
 * ones through a rotation of directions. NeedsROI sends the region's border through the
 * output-to-source mapping and fills roiRect, cropRect and workRect, which are zero until then.
 * ReleaseMaps belongs last, as the mappings read the lens maps it drops.
 */
#include "Mave/Main/preproc/ROIalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/lens/CaliMap.h"

namespace {

constexpr double kPi = 3.141592653589793;

// 3 x 3 matrices in column-major order: element (row r, column c) at c * 3 + r.
struct Mat3 {
    double m[9];
    double& at(int r, int c) { return m[c * 3 + r]; }
    double at(int r, int c) const { return m[c * 3 + r]; }
};

Mat3 Diag(double a, double b, double c) { return Mat3{{a, 0, 0, 0, b, 0, 0, 0, c}}; }

Mat3 Mul(const Mat3& a, const Mat3& b) {
    // The right operand acts first on a vector, so the long products in the constructor read from
    // right to left.
    Mat3 p{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.at(r, c) = a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c) + a.at(r, 2) * b.at(2, c);
    return p;
}

Mat3 Transposed(const Mat3& a) {
    Mat3 t{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.at(r, c) = a.at(c, r);
    return t;
}

// Adjugate over determinant; the zero matrix when the determinant is 0, so that such a geometry maps no
// pixel.
Mat3 Inverse(const Mat3& a) {
    Mat3 adj{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices give each cofactor its sign without a separate (-1)^(r + c), and
            // taking columns from r and rows from c transposes the result into the adjugate.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            adj.at(r, c) = a.at(r1, c1) * a.at(r2, c2) - a.at(r1, c2) * a.at(r2, c1);
        }
    const double det = a.at(0, 0) * adj.at(0, 0) + a.at(0, 1) * adj.at(1, 0) + a.at(0, 2) * adj.at(2, 0);
    if (det == 0) return Mat3{};
    for (double& e : adj.m) e /= det;
    return adj;
}

// The brace lists run column by column: Rx has the rows (1, 0, 0), (0, cos, -sin), (0, sin, cos).
// Ry turns the forward axis (0, 0, 1) into (sin t, 0, cos t), the same sense in which longitude
// grows in EquirectDirection.
Mat3 Rx(double t) { return Mat3{{1, 0, 0, 0, cos(t), sin(t), 0, -sin(t), cos(t)}}; }
Mat3 Ry(double t) { return Mat3{{cos(t), 0, -sin(t), 0, 1, 0, sin(t), 0, cos(t)}}; }
Mat3 Rz(double t) { return Mat3{{cos(t), sin(t), 0, -sin(t), cos(t), 0, 0, 0, 1}}; }

// The stabilisation rotation of (pan, tilt, roll).
Mat3 E(double p, double t, double r) { return Mul(Mul(Ry(-p), Rx(t)), Rz(-r)); }
Mat3 E(const double* a) { return E(a[0], a[1], a[2]); }

// Ray to normalised image coordinates for a field of view and aspect.
Mat3 K(double fov, double aspect) {
    // The edge of the field lands on 1: with a fov of 90 degrees and aspect 2, f is 1 and the ray
    // (1, 0.5, 1) becomes the corner (1, 1).
    const double f = 1 / tan(fov / 2);
    return Diag(f, f * aspect, 1);
}

void Store(const Mat3& a, double* to) { memcpy(to, a.m, sizeof a.m); }

// a times (x, y, z).
void Apply(const double* a, double x, double y, double z, double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = a[r] * x + a[3 + r] * y + a[6 + r] * z;
}

// Direction of a pixel of an equirectangular image of w x h.
void EquirectDirection(double x, double y, int w, int h, double d[3]) {
    // The half pixel puts pixel centres at integers. The image centre looks along +z: for 4 x 2
    // pixels, (1.5, 0.5) gives lon = lat = 0 and the direction (0, 0, 1). Latitude grows downwards
    // with y.
    const double lon = (x + 0.5) / w * 2 * kPi - kPi;
    const double lat = (y + 0.5) / h * kPi - kPi / 2;
    d[0] = cos(lat) * sin(lon);
    d[1] = sin(lat);
    d[2] = cos(lat) * cos(lon);
}

// Pixel of a direction in an equirectangular image of w x h.
QvPoint EquirectPixel(const double s[3], int w, int h) {
    // Inverse of EquirectDirection. Only ratios of the components enter, so s need not have unit
    // length. x runs from -0.5 to w - 0.5, with the seam behind the viewer at both ends.
    return {(atan2(s[0], s[2]) + kPi) / (2 * kPi) * w - 0.5,
            (atan2(s[1], sqrt(s[0] * s[0] + s[2] * s[2])) + kPi / 2) / kPi * h - 0.5};
}

// A pixel of a w x h image through a lens map in its own normalised coordinates.
QvPoint ThroughMap(const CaliMap* map, bool apply, QvPoint p, int w, int h, double aspect) {
    // Pixel centres go to -1 .. 1 across the image edges, and the return line undoes exactly this
    // scaling, so a map that changes nothing gives p back.
    const QvPoint u = {(2 * p.x + 1) / w - 1, (2 * p.y + 1) / h - 1};
    const QvPoint m = apply ? map->LensApply(u, aspect, nullptr) : map->LensRemove(u, aspect, nullptr);
    return {(m.x + 1) * w / 2 - 0.5, (m.y + 1) * h / 2 - 0.5};
}

// v as an int, NaN as 0 and clamped to +-2^30 so that damaged settings cannot overflow the conversion.
int ToInt(double v) {
    constexpr double kLimit = 1 << 30;
    // NaN fails both v > -kLimit and v < 0 and so reaches the final 0.
    return v > -kLimit ? (v < kLimit ? static_cast<int>(v) : static_cast<int>(kLimit))
           : v < 0     ? -static_cast<int>(kLimit)
                       : 0;
}

// rint sends ties to the even neighbour in the default rounding mode, as llrint does in
// PaddedSide; the pad pixels computed with either therefore add up to the same padded side.
int Round(double v) { return ToInt(rint(v)); }

constexpr int64_t kMaxSide = 65536;  // the largest side of a prepared frame

// The decimations whose halvings in the pipeline agree with the shift used here: 1, 2 and 4. A larger
// value counts as the nearest lower one; a value below 1 is none (0).
int SupportedDecimation(int d) { return d >= 4 ? 4 : d >= 2 ? 2 : std::max(0, d); }

// A padding fraction from the scene: at least 0 (NaN as 0) and at most kMaxSide.
double PadFraction(double f) { return f > 0 ? std::min(f, static_cast<double>(kMaxSide)) : 0; }

// n pixels padded by rint(lo n) and rint(hi n), in 64 bits.
int64_t PaddedSide(int64_t n, double lo, double hi) { return n + llrint(lo * n) + llrint(hi * n); }

// Scales the padding fractions of one side down so that n pixels padded by them stay within kMaxSide.
void BoundPadding(int64_t n, double& lo, double& hi) {
    if (n <= 0 || PaddedSide(n, lo, hi) <= kMaxSide) return;
    // One pixel of slack: each side may round up by half a pixel.
    const double room = static_cast<double>(std::max<int64_t>(0, kMaxSide - 1 - n)) / n;
    // Both fractions shrink by one factor, which keeps their ratio. Example: n = 60000 with 0.1 on
    // both sides would give 72000; room is 5535 / 60000 = 0.09225, k = 0.46125, and each pad
    // becomes about 2767.5 pixels, at most 2768, so the side stays within 65536.
    const double k = room / (lo + hi);
    lo *= k;
    hi *= k;
}

// An explicit output side from the scene, kept to 1 .. kMaxSide.
int ExplicitSide(int v) { return static_cast<int>(std::clamp<int64_t>(v, 1, kMaxSide)); }

}  // namespace

ROIalyzer::ROIalyzer(const FrameDesc& desc, int field, int srcWid, int srcHei, int opts) {
    options = opts;
    applyMode = desc.pipelineOrder;
    filterKind = desc.field66;
    wantAlpha = desc.alphaWanted;
    // Either bit selects the spherical mappings; kVrRectilinear further makes the output a flat
    // window instead of a panorama.
    vrMode = desc.optionBits & 3;
    lensDistort = desc.distortion;
    lensCubic = desc.cubic;
    lensQuartic = desc.quartic;
    lensVertScale = desc.verticalScale;
    lensEccentricity = desc.eccentricity;
    lensScale = desc.scale;
    lensInvScale = 1 / lensScale;
    // The four values of the shot's region of interest: centre u, centre v, half-width, half-height.
    preROI[0] = desc.roi.left;
    preROI[1] = desc.roi.top;
    preROI[2] = desc.roi.right;
    preROI[3] = desc.roi.bottom;
    frameLensMap = desc.lensMap;
    if (frameLensMap) frameLensMap->AddRef();
    // A raw copy, so the field record must keep the order read below: three angles of rotA, three
    // of rotB, then pan, tilt, roll, zoom and the field of view in stab[10].
    memcpy(stab, &desc.fields[field ? 1 : 0], sizeof stab);
    // Reads the padding as four consecutive doubles in the order left, top, right, bottom; pad[0]
    // and pad[2] are therefore the horizontal pair.
    const double* padFrac = &desc.padding.left;
    for (int i = 0; i < 4; ++i) pad[i] = PadFraction(padFrac[i]);

    if (applyMode == 0) {
        // Source positions stay in undecimated pixels of finWid x finHei, while the work, padded
        // and output sizes below are decimated.
        finWid = srcWid;
        finHei = srcHei;
        srcAspect = desc.sourceAspect;
        pixelAspect = srcAspect * srcHei / srcWid;
        decimation = (options & kRoiQuick) ? 1 : SupportedDecimation(desc.resolution);
        // Turns the factors 1, 2 and 4 into shifts of 0, 1 and 2; a decimation of 0 also gives no
        // shift.
        decimShift = decimation >> 1;
        workWid = srcWid >> decimShift;
        workHei = srcHei >> decimShift;
        BoundPadding(workWid, pad[0], pad[2]);
        BoundPadding(workHei, pad[1], pad[3]);
        padLeftPix = Round(pad[0] * workWid);
        padTopPix = Round(pad[1] * workHei);
        padRightPix = Round(pad[2] * workWid);
        padBottomPix = Round(pad[3] * workHei);
        paddedWid = workWid + padLeftPix + padRightPix;
        paddedHei = workHei + padTopPix + padBottomPix;
        paddedAspect = pixelAspect * paddedWid / paddedHei;
        if (desc.outputWidth != 0) {
            outWid = ExplicitSide(desc.outputWidth >> decimShift);
            outHei = ExplicitSide(desc.outputHeight >> decimShift);
        } else {
            outWid = paddedWid;
            outHei = paddedHei;
        }
        outAspect = desc.outputAspect;
        outPixelAspect = outAspect * outHei / outWid;
    } else {
        // Here the roles swap: the output has the given image's size and sourceAspect, while the
        // picture mapped into takes the explicit output size, or the given size with its padding
        // taken off, and outputAspect.
        decimation = 1;
        decimShift = 0;
        int w, h;
        if (desc.outputWidth != 0) {
            w = ExplicitSide(desc.outputWidth);
            h = ExplicitSide(desc.outputHeight);
            BoundPadding(w, pad[0], pad[2]);
            BoundPadding(h, pad[1], pad[3]);
            paddedWid = static_cast<int>(PaddedSide(w, pad[0], pad[2]));
            paddedHei = static_cast<int>(PaddedSide(h, pad[1], pad[3]));
        } else {
            paddedWid = srcWid;
            paddedHei = srcHei;
            w = Round(srcWid / (1 + pad[0] + pad[2]));
            h = Round(srcHei / (1 + pad[1] + pad[3]));
            // Rounding can leave the padded side a pixel off srcWid, so w and h step towards the
            // size that pads back exactly. Example: 10 pixels with 0.25 on both sides start at w =
            // 7, which pads to 11; w = 6 pads to 6 + 2 + 2 = 10 and stays.
            for (int round = 0; round < 3; ++round) {
                const int64_t padW = PaddedSide(w, pad[0], pad[2]);
                w += padW < srcWid ? 1 : padW > srcWid ? -1 : 0;
                const int64_t padH = PaddedSide(h, pad[1], pad[3]);
                h += padH < srcHei ? 1 : padH > srcHei ? -1 : 0;
            }
        }
        finWid = w;
        finHei = h;
        padLeftPix = Round(pad[0] * w);
        padTopPix = Round(pad[1] * h);
        // In this branch padRightPix and padBottomPix are positions, the exclusive end of the
        // unpadded picture inside the padded one, not pad widths as in the branch above.
        padRightPix = std::min(paddedWid, padLeftPix + w);
        padBottomPix = std::min(paddedHei, padTopPix + h);
        srcAspect = desc.outputAspect;
        pixelAspect = srcAspect * h / w;
        paddedAspect = paddedWid * pixelAspect / paddedHei;
        workWid = w;
        workHei = h;
        outWid = srcWid;
        outHei = srcHei;
        outAspect = desc.sourceAspect;
        outPixelAspect = outAspect * srcHei / srcWid;
    }

    const double spanX = 1 + pad[0] + pad[2], spanY = 1 + pad[1] + pad[3];
    lensNorm = 1;
    if (frameLensMap && frameLensMap->scalesBySensorWidth)
        lensNorm = desc.sensorWidth * 0.5 * spanX / paddedAspect;
    lensNormInv = 1 / lensNorm;

    const double stabFov = stab[10];
    lensMap = nullptr;
    if (cali_manager) {
        const double maxRadius = sqrt(paddedAspect * paddedAspect + std::max(0.0, lensEccentricity));
        lensMap = cali_manager->GetCaliMap(desc.Lens(), stabFov, maxRadius);
        if (lensMap) lensMap->AddRef();
    }
    // A map of the frame itself or a scale other than 1 rules out the identity before anything
    // else; the bare coefficients decide only when no map was obtained.
    if (frameLensMap || lensScale != 1 || lensVertScale != 1)
        lensIdentity = 0;
    else if (lensMap)
        lensIdentity = lensMap->Idle() ? 1 : 0;
    else
        lensIdentity = lensDistort == 0 && lensCubic == 0 && lensQuartic == 0;

    needsWarp = (options & kRoiLensOnly) ? (lensIdentity == 0) : desc.needsWarp;
    stabilized = desc.stabilizerOption;

    const double halfX = finWid / 2.0, halfY = finHei / 2.0;
    // Maps -1 .. 1 over the padded picture to pixels of the unpadded one. Example: finWid = 100
    // with pads 0.1 and 0.3 gives scale 70 and offset 59.5, so -1 falls on -10.5 and 1 on 129.5,
    // the outer edges of 10 and 30 padding pixels.
    srcNormScale[0] = halfX * spanX;
    srcNormScale[1] = halfY * spanY;
    srcNormOffset[0] = (pad[2] - pad[0]) * halfX + halfX - 0.5;
    srcNormOffset[1] = (pad[3] - pad[1]) * halfY + halfY - 0.5;
    for (int i = 0; i < 2; ++i) {
        srcNormInvScale[i] = 1 / srcNormScale[i];
        srcNormInvOffset[i] = -srcNormOffset[i] * srcNormInvScale[i];
    }
    // Takes output pixel x to (2x + 1) / outWid - 1, the last column holding the offsets; with
    // outWid = 4, pixels 0 and 3 become -0.75 and 0.75.
    const Mat3 outNorm =
        Mat3{{2.0 / outWid, 0, 0, 0, 2.0 / outHei, 0, 1.0 / outWid - 1, 1.0 / outHei - 1, 1}};

    const double* rotA = stab;
    const double* rotB = stab + 3;
    const double adjPan = stab[6], adjTilt = stab[7], adjRoll = stab[8], adjZoom = stab[9];
    // The transpose of a rotation is its inverse. When stabilized, equal rotA and rotB thus
    // cancel, leaving only the user's adjustments.
    const Mat3 eB = stabilized ? Transposed(E(rotB)) : E(rotB);
    Mat3 rot;
    if (vrMode) {
        rot = Mul(Mul(E(rotA), eB), E(adjPan, adjTilt, adjRoll));
    } else {
        // Dividing x and y narrows the rays: a zoom of 2 halves their slopes and shows half the
        // extent. Zoom and roll do not commute with the tilted rotations, so their place relative
        // to eB matters in the two products below.
        const Mat3 zoom = Diag(1 / adjZoom, 1 / adjZoom, 1);
        const Mat3 user = Mul(Rx(-adjTilt), Ry(adjPan));
        if (stabilized)
            rot = Mul(Mul(Mul(Mul(E(rotA), zoom), Rz(adjRoll)), eB), user);
        else
            rot = Mul(Mul(Mul(Mul(E(rotA), eB), zoom), Rz(adjRoll)), user);
    }

    // Output coordinates become a ray, the ray is rotated, and the result is projected with the
    // padded source's aspect.
    const Mat3 mapping = Mul(Mul(K(stabFov, paddedAspect), rot), Inverse(K(stabFov, outAspect)));
    const Mat3 toLens = Mul(mapping, outNorm);
    Store(toLens, finToLens);
    Store(Inverse(toLens), lensToFin);
    // Without a lens step the scaling to source pixels folds into the matrix, and one division per
    // point is enough. Otherwise the lens has to act between the two, so the matrix stops at
    // normalised coordinates.
    if (lensIdentity) {
        const Mat3 toPixels = {
            {srcNormScale[0], 0, 0, 0, srcNormScale[1], 0, srcNormOffset[0], srcNormOffset[1], 1}};
        Store(Mul(toPixels, toLens), homography);
        homographyFinal = 1;
    } else {
        Store(toLens, homography);
        homographyFinal = 0;
    }

    vrTan = tan(stabFov / 2);
    vrTanY = vrTan / outAspect;
    vrFocal = 1 / vrTan;
    vrFocalY = 1 / vrTanY;
    Store(rot, vrToSource);
    Store(Inverse(rot), vrFromSource);

    if (lensMap) lensMap->SetPaddedAspect(paddedAspect);
    roiRect = cropRect = workRect = QvRect{0, 0, 0, 0};
}

void ROIalyzer::ReleaseMaps() {
    // Gives back the references taken in the constructor. Clearing the pointers makes a second
    // call do nothing.
    if (frameLensMap) frameLensMap->Release();
    if (lensMap) lensMap->Release();
    frameLensMap = lensMap = nullptr;
}

QvPoint ROIalyzer::SourcePixel(QvPoint u) const {
    return {u.x * srcNormScale[0] + srcNormOffset[0], u.y * srcNormScale[1] + srcNormOffset[1]};
}

QvPoint ROIalyzer::ApplyLens(QvPoint u) const {
    // Without a lens manager there is no map to apply: the lens scale alone remains.
    const double d = lensInvScale * lensNorm;
    const QvPoint in = {u.x * d, u.y * d};
    const QvPoint out = lensMap ? lensMap->LensApply(in, paddedAspect, nullptr) : in;
    return {out.x * lensNormInv, out.y * lensNormInv};
}

int ROIalyzer::WarpFinImgToSrcImg(const QvPoint& fin, QvPoint* src) const {
    if (vrMode) {
        WarpFinImgToSrcImg360(fin, src);
        return 1;
    }
    double h[3];
    Apply(homography, fin.x, fin.y, 1, h);
    // A point on or behind the projection plane has no image; *src is then left unwritten, so
    // callers must test the result.
    if (h[2] <= 0) return 0;
    const QvPoint u = {h[0] / h[2], h[1] / h[2]};
    *src = homographyFinal ? u : SourcePixel(ApplyLens(u));
    return 1;
}

void ROIalyzer::WarpFinImgToSrcImg360(const QvPoint& fin, QvPoint* src) const {
    double d[3];
    if (vrMode & kVrRectilinear) {
        const double u = (2 * fin.x + 1) / outWid - 1, v = (2 * fin.y + 1) / outHei - 1;
        d[0] = u * vrTan;
        d[1] = v * vrTanY;
        d[2] = 1;
        const double len = sqrt(d[0] * d[0] + d[1] * d[1] + 1);
        for (double& e : d) e /= len;
    } else {
        EquirectDirection(fin.x, fin.y, outWid, outHei, d);
    }
    double s[3];
    Apply(vrToSource, d[0], d[1], d[2], s);
    *src = EquirectPixel(s, finWid, finHei);
    if (frameLensMap) *src = ThroughMap(frameLensMap, true, *src, finWid, finHei, srcAspect);
}

int ROIalyzer::WarpSrcImgToFinImg360(const QvPoint& p, QvPoint* src) const {
    // Undoes the steps of WarpFinImgToSrcImg360 in reverse order: lens map, direction, rotation,
    // output projection.
    const QvPoint q = frameLensMap ? ThroughMap(frameLensMap, false, p, finWid, finHei, srcAspect) : p;
    double d[3], s[3];
    EquirectDirection(q.x, q.y, finWid, finHei, d);
    Apply(vrFromSource, d[0], d[1], d[2], s);
    if (vrMode & kVrRectilinear) {
        // A flat window cannot show directions at or behind its plane; a panorama shows them all,
        // so only this case can fail.
        if (s[2] <= 0) return 0;
        src->x = (1 + s[0] / s[2] * vrFocal) * 0.5 * outWid - 0.5;
        src->y = (1 + s[1] / s[2] * outAspect * vrFocal) * 0.5 * outHei - 0.5;
    } else {
        *src = EquirectPixel(s, outWid, outHei);
    }
    return 1;
}

int ROIalyzer::WarpApplyFlat(const QvPoint& p, QvPoint* src) const {
    // The inverse of the flat WarpFinImgToSrcImg. It can fail where the lens cannot be undone or
    // the point lies behind the output plane, and then leaves *src unwritten.
    QvPoint u = {p.x * srcNormInvScale[0] + srcNormInvOffset[0],
                 p.y * srcNormInvScale[1] + srcNormInvOffset[1]};
    if (!lensIdentity) {
        const QvPoint in = {u.x * lensNorm, u.y * lensNorm};
        int valid = 1;
        const QvPoint out = lensMap ? lensMap->LensRemove(in, paddedAspect, &valid) : in;
        if (!valid) return 0;
        const double k = lensScale * lensNormInv;
        u = {out.x * k, out.y * k};
    }
    double h[3];
    Apply(lensToFin, u.x, u.y, 1, h);
    if (h[2] <= 0) return 0;
    *src = {h[0] / h[2], h[1] / h[2]};
    return 1;
}

void ROIalyzer::WarpLensOnly(const QvPoint& p, QvPoint* src) const {
    // Starts from the padded image rather than the output and skips the homography. With no lens
    // or decimation this just removes the left and top padding: for a padded width of 140, scale
    // 70 and offset 59.5, x = 10 gives 0.
    QvPoint u = {(2 * p.x + 1) / paddedWid - 1, (2 * p.y + 1) / paddedHei - 1};
    if (!lensIdentity) u = ApplyLens(u);
    *src = SourcePixel(u);
}

int ROIalyzer::NeedsROI() {
    // Returns 1 when there is nothing to prepare, because the output region or its source is
    // empty, and 0 once all three rectangles are set.
    if (options & kRoiQuick) {
        roiRect = {0, 0, outWid, outHei};
    } else {
        const double cu = preROI[0], cv = preROI[1], hu = preROI[2], hv = preROI[3];
        // Floor and ceil widen the region to whole pixels, and the limits -1 and 1 keep it inside
        // the output. Example: centre 0, half-width 0.5 and outWid = 1000 give columns 250 to 750,
        // the right one exclusive.
        roiRect.left = ToInt(floor((std::max(-1.0, cu - hu) + 1) / 2 * outWid));
        roiRect.top = ToInt(floor((std::max(-1.0, cv - hv) + 1) / 2 * outHei));
        roiRect.right = ToInt(ceil((std::min(1.0, cu + hu) + 1) / 2 * outWid));
        roiRect.bottom = ToInt(ceil((std::min(1.0, cv + hv) + 1) / 2 * outHei));
        if (roiRect.right <= roiRect.left || roiRect.bottom <= roiRect.top) return 1;
    }

    QvRect source;
    const bool wholeOutput =
        roiRect.left == 0 && roiRect.top == 0 && roiRect.right == outWid && roiRect.bottom == outHei;
    // These cases take the whole source. In a spherical image the mapped border does not bound the
    // interior, since the region may hold a pole or cross the seam.
    if (vrMode || (lensMap && lensMap->NoReverseBound()) || (applyMode && wholeOutput)) {
        source = {0, 0, finWid, finHei};
    } else {
        // Right and bottom are exclusive, so the border runs through the centres of the last
        // pixels.
        const double l = roiRect.left, t = roiRect.top, r = roiRect.right - 1, b = roiRect.bottom - 1;
        const QvPoint corners[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        bool any = false;
        for (int edge = 0; edge < 4; ++edge) {
            const QvPoint from = corners[edge], to = corners[edge + 1];
            // s stops at 0.99 because each edge's end corner is the next edge's first sample.
            // Curved lens borders can bulge between corners, so corners alone would not do.
            for (int k = 0; k < 100; ++k) {
                const double s = k / 100.0;
                QvPoint mapped;
                if (!WarpFinImgToSrcImg({from.x + s * (to.x - from.x), from.y + s * (to.y - from.y)},
                                        &mapped))
                    continue;
                any = true;
                minX = std::min(minX, mapped.x);
                minY = std::min(minY, mapped.y);
                maxX = std::max(maxX, mapped.x);
                maxY = std::max(maxY, mapped.y);
            }
        }
        if (!any) {
            source = {0, 0, 0, 0};
        } else {
            // Leaves two pixels of margin on each side, the upper bound being exclusive: mapped
            // positions from 10.4 to 20.6 give 8 to 24, that is pixels 8 to 23.
            source.left = std::max(0, Round(minX) - 2);
            source.top = std::max(0, Round(minY) - 2);
            source.right = std::min(finWid, Round(maxX) + 3);
            source.bottom = std::min(finHei, Round(maxY) + 3);
        }
    }
    // An empty source stays empty: the decimation's rounding up below would make it one pixel.
    if (source.left >= source.right || source.top >= source.bottom) return 1;

    const int roundUp = (1 << decimation) - 1;
    workRect.left = source.left >> decimShift;
    workRect.top = source.top >> decimShift;
    workRect.right = (source.right + roundUp) >> decimShift;
    workRect.bottom = (source.bottom + roundUp) >> decimShift;
    // The work rectangle scaled back to source pixels, so its left and top are multiples of the
    // decimation: a source left of 101 at shift 2 becomes 25 in workRect and 100 here.
    cropRect = {workRect.left << decimShift, workRect.top << decimShift,
                std::min(finWid, workRect.right << decimShift),
                std::min(finHei, workRect.bottom << decimShift)};
    return workRect.left >= workRect.right || workRect.top >= workRect.bottom ? 1 : 0;
}
