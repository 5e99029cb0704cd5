/*
 * Turns a shot's scene settings into a flat value that two threads or caches can compare without
 * going back to the scene. The long constructor reads each setting at one frame, normalises it,
 * and then derives the stabilizer bits, the per-field values and the warp flag from what it has
 * read, so its steps depend on their order. Equiv compares two such values, ignoring differences
 * that InterlaceMatters and AspectMatters show to have no effect. Copying and destruction keep the
 * reference counts of the lens map and colour map balanced. A new setting has to be carried
 * through the constructor, the copy constructor and Equiv together.
 */
#include "Mave/Main/image/FrameDesc.h"

#include <cstring>
#include <stdexcept>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/lens/CaliMap.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Shot fields the descriptor reads that no other facet names.
constexpr int kAlphaSource = 10;
constexpr int kSampleBits = 12;
constexpr int kRangeAdjust = 13;
constexpr int kSensorWidth = 14;
constexpr int kResolution = 18;
constexpr int kChannel = 26;
constexpr int kInvert = 27;
constexpr int kShift = 48;
constexpr int kStabScale = 49;
constexpr int kRotation = 50;
constexpr int kAngle = 51;
constexpr int kOutputWidth = 52;
constexpr int kOutputHeight = 53;
constexpr int kVectorsA = 56;
constexpr int kVectorsB = 57;
constexpr int kAlphaSetting = 64;
constexpr int kField66 = 66;
constexpr int kLensMapName = 71;
constexpr int kColorMapName = 75;
constexpr int kOutputBits = 77;
constexpr int kMirror = 82;
constexpr int kOptionBits = 118;

// A bit of the gyro flags field, not of optionBits.
constexpr int kFixedOutputSize = 0x80;
constexpr int kOptionWarp = 2;
// The low five bits of curveBits, one for each of curves 0 to 4.
constexpr int kCurveMask = 0x1F;

// NaN also becomes 0, because NaN > 0 is false; a NaN kept in a descriptor would stop it from ever
// being equivalent, even to its own copy.
double AtLeastZero(double v) { return v > 0 ? v : 0; }

// Lens models 9 to 12 always go through the warp and their fields.
bool WarpModel(int model) { return model >= 9 && model <= 12; }

// Appends without clearing, so the target must be empty, as the members of a descriptor under
// construction are.
void CopyTab(Tab<double>& to, const Tab<double>& from) {
    to.Reserve(from.count);
    for (int i = 0; i < from.count; ++i) to.Append(from[i]);
}

// Exact comparison in order; two empty arrays are equal, and a NaN element makes arrays differ.
bool SameTab(const Tab<double>& a, const Tab<double>& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool SameRect(const DRect& a, const DRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Interlace modes that prepare alike: 2 as 1, and 1 as 0 when fields cannot matter.
int InterlaceClass(int mode, bool interlaceMatters) {
    // The order matters: mode 2 first becomes 1 and can then fall to 0. With fields that cannot
    // matter, modes 0, 1 and 2 all give 0; otherwise 1 and 2 give 1. Modes 3 and 4 pass through
    // unchanged.
    if (mode == 2) mode = 1;
    if (mode == 1 && !interlaceMatters) mode = 0;
    return mode;
}

// 1 when the stabilizer channels move: more than one key, or a first key (the prototype without keys)
// away from rest.
bool StabilizerMoves(Scene* scene, ShInt shot) {
    KeyAccessor shift(2, scene, 1, shot, kShift);
    KeyAccessor rotation(1, scene, 1, shot, kRotation);
    KeyAccessor zoom(1, scene, 1, shot, kStabScale);
    // Several keys count as motion even when they all hold the rest value; the values are looked
    // at only for channels with at most one key.
    if (shift.keyCount > 1 || rotation.keyCount > 1 || zoom.keyCount > 1) return true;
    const QvPoint s = shift.GetPt(0);
    // Rest is shift (0, 0), rotation 0 and scale 1.
    return s.x != 0 || s.y != 0 || rotation.GetDbl(0) != 0 || zoom.GetDbl(0) != 1;
}

}  // namespace

FieldDesc FieldDesc::Neutral() {
    FieldDesc neutral = {};
    neutral.scale = 1;
    neutral.angle = kQuarterPi;
    return neutral;
}

// The index counts fields for interlace modes 1 and 2 and frames otherwise; the constructor picks
// it. Every member is written, so nothing of the earlier neutral value remains.
void FieldDesc::FieldHelper(ShotAccess& shots, ShInt shot, int fieldIndex, int stabilizerBits) {
    Scene* scene = shots.GetScene();
    angle = KeyAccessor(1, scene, 1, shot, kAngle).GetDbl(fieldIndex);
    const QvPoint s = KeyAccessor(2, scene, 1, shot, kShift).GetPt(fieldIndex);
    shift[0] = s.x;
    shift[1] = s.y;
    rotation = KeyAccessor(1, scene, 1, shot, kRotation).GetDbl(fieldIndex);
    scale = KeyAccessor(1, scene, 1, shot, kStabScale).GetDbl(fieldIndex);
    // Cleared first so that, with bit 1 off, the vectors of two descriptors compare equal.
    memset(vectorA, 0, sizeof vectorA);
    memset(vectorB, 0, sizeof vectorB);
    if (stabilizerBits & 1) {
        ReadElement(scene, 1, shot, kVectorsA, fieldIndex, vectorA, sizeof vectorA);
        ReadElement(scene, 1, shot, kVectorsB, fieldIndex, vectorB, sizeof vectorB);
    }
    reserved = 0;
}

// Walks the members as one array starting at vectorA: 3 + 3 + 2 + 1 + 1 + 1 = 11 doubles, which
// stops just before reserved. Inserting or moving a member changes what is compared.
int FieldDesc::operator==(const FieldDesc& other) const {
    const double* a = vectorA;
    const double* b = other.vectorA;
    for (int i = 0; i < 11; ++i)
        if (!(a[i] == b[i])) return 0;
    return 1;
}

// Guards the array walk above against padding or an added member; it does not notice a change of
// order.
static_assert(sizeof(FieldDesc) == 12 * sizeof(double), "FieldDesc is twelve doubles in a row");

// The two fields are set here because FieldDesc has no default member values, unlike the rest of
// the descriptor.
FrameDesc::FrameDesc() { fields[0] = fields[1] = FieldDesc::Neutral(); }

// The three modes share the read settings at the top; a raw descriptor then skips the colour, lens
// and stabilizer settings, which keep their defaults, so changing those leaves raw descriptors
// equivalent.
FrameDesc::FrameDesc(ShotAccess& shots, ShInt shot, int f, int mode) {
    if (!raw_caching) mode = kFrameFull;
    const bool raw = mode == kFrameRaw;
    Scene* scene = shots.GetScene();
    auto intField = [&](int field) { return scene->GetI(1, shot, field); };
    auto doubleField = [&](int field) { return scene->GetD(1, shot, field); };

    alphaSetting = intField(kAlphaSetting);
    // The result is 0 only when the source is at most 1, the setting is 0 and the channel is not
    // 5. Source 0, setting 0 and channel 5 give 1, as does source 2 with any channel.
    alphaWanted = intField(kAlphaSource) <= 1 && alphaSetting == 0 ? (intField(kChannel) == 5 ? 1 : 0) : 1;
    readSampleType = intField(kSampleBits);
    // A negative output type means the same type as the read.
    outputSampleType = intField(kOutputBits) >= 0 ? intField(kOutputBits) : readSampleType;
    rangeAdjustment = doubleField(kRangeAdjust);
    pipelineOrder = intField(shotf::kApplyPipeline);
    interlaceMode = intField(shotf::kInterlace);
    const bool twoFields = interlaceMode == 1 || interlaceMode == 2;
    // With two fields per frame, f counts fields: f = 7 gives frame 3. The keyed settings below
    // are read at this halved number, not at f.
    frame = twoFields ? f >> 1 : f;
    fieldsPerFrame = twoFields ? 2 : 1;

    // The raw descriptor carries the shot's region and resolution, so the one that prepares from a
    // raw frame takes the whole image at resolution 0.
    if (mode == kFramePrepareRaw) {
        roi = {0, 0, 1, 1};
        resolution = 0;
    } else {
        resolution = intField(kResolution);
        shots.GetShotPreROI(shot, frame, roi);
    }
    // A raw descriptor at resolution 0 leaves all four filters at 0, so changing them does not
    // make its cached raw frame unusable.
    if (!(raw && resolution == 0)) {
        blur = AtLeastZero(shots.GetShotPreBlur(shot, frame));
        highPass = AtLeastZero(shots.GetShotPreHiPass(shot, frame));
        lumaBlur = AtLeastZero(shots.GetShotPreLumaBlur(shot, frame));
        chromaBlur = AtLeastZero(shots.GetShotPreChromaBlur(shot, frame));
    }
    sourceAspect = doubleField(shotf::kSourceAspect);
    sensorWidth = doubleField(kSensorWidth);
    pixelAspect = doubleField(shotf::kPixelAspect);

    if (raw) {
        highPass = 0;  // the other members keep their raw defaults
    } else {
        // Checked before the lens map is looked up: a constructor that throws never runs the
        // destructor, so a reference taken earlier would not be released.
        if (!colormap_manager) throw std::logic_error("ColorMapManager not initialised");
        channel = intField(kChannel);
        shots.GetShotPrePad(shot, padding);
        RString name;
        scene->GetRS(name, 1, shot, kLensMapName);
        // Nothing here adds a reference, yet the destructor releases one, so this relies on the
        // look-up handing one over. An empty name or no manager leaves the pointer null, and the
        // lens model below applies.
        if (name.Length() > 0 && cali_manager) lensMap = cali_manager->FindMap(name.Text());
        scale = shots.GetShotPreScale(shot, frame);
        lensModel = intField(shotf::kLensModel);
        // A lens map replaces the numeric lens: when one is found, neither the classic values nor
        // the advanced coefficients are read.
        if (!lensMap && lensModel == kLensClassic) {
            distortion = shots.GetShotPreDistort(shot, frame);
            cubic = shots.GetShotPreCubic(shot, frame);
            quartic = shots.GetShotPreQuartic(shot, frame);
            verticalScale = shots.GetShotPreVerticalScale(shot, frame);
            const double e = shots.GetShotPreEccentricity(shot, frame);
            // A square that keeps its sign: -0.5 becomes -0.25 and 2 becomes 4.
            eccentricity = e * (e < 0 ? -e : e);
        } else if (!lensMap) {
            const int count = AdvLensCoefficientCount(lensModel);
            advanced.Reserve(count);
            // Appended in index order, so the position in the array is the coefficient's number.
            for (int n = 0; n < count; ++n) advanced.Append(shots.GetShotPreAdvLensParm(n, shot, frame));
        }
        scene->GetRS(name, 1, shot, kColorMapName);
        colorMap = colormap_manager->GetColorMap(name);
        shots.GetShotPreLevel(shot, frame, levels[0], levels[1], levels[2]);
        colour = shots.GetShotPreColor(shot, frame);
        hue = shots.GetShotPreHue(shot, frame);
        exposure = shots.GetShotPreExposure(shot, frame);
        invert = intField(kInvert);
        field66 = intField(kField66);
        mirror = intField(kMirror);
        denoise = AtLeastZero(shots.GetShotPreDenoise(shot, frame));
        optionBits = intField(kOptionBits);
        curveBits = intField(shotf::kCurveBits);
        if (curveBits & kCurveMask) {
            curveRange = shots.GetShotPreKurveRange(shot);
            Tab<QvPoint> points;
            for (int n = 0; n < 5; ++n) {
                // Curves that are off keep empty knot arrays. With low bits 00101, only curves 0
                // and 2 are read.
                if (!(curveBits & (1 << n))) continue;
                shots.GetShotPreKurveCPs(shot, n, frame, points);
                shots.ShotAdjustForKurveCornerType(shot, n, points, curveX[n], curveY[n]);
            }
        }
    }

    const int gyroFlags = intField(shotf::kGyroFlags);
    if (!raw && (gyroFlags & kFixedOutputSize)) {
        outputWidth = intField(kOutputWidth);
        outputHeight = intField(kOutputHeight);
        outputAspect = doubleField(shotf::kFixedAspect);
    } else {
        outputAspect = doubleField(shotf::kAspect);
    }

    if (!raw) {
        // Bit 1 needs elements in both vector lists and at least one of the two lowest gyro flags.
        if (scene->GetCount(1, shot, kVectorsA) > 0 && scene->GetCount(1, shot, kVectorsB) > 0 &&
            (gyroFlags & 0x03))
            stabilizerBits |= 1;
        if (StabilizerMoves(scene, shot)) stabilizerBits |= 2;
    }
    // Whatever the switch below does not fill stays neutral, so unused fields compare equal.
    fields[0] = fields[1] = FieldDesc::Neutral();
    if (stabilizerBits || (optionBits & kOptionWarp) || WarpModel(lensModel)) {
        // Undoes the halving to find both fields of the frame: f = 7 gave frame 3, so twice is 6
        // and the fields are 6 and 7. Mode 1 stores them in that order, mode 2 swapped.
        const int first = frame, twice = 2 * frame;
        switch (interlaceMode) {
            case 1:
                fields[0].FieldHelper(shots, shot, twice, stabilizerBits);
                fields[1].FieldHelper(shots, shot, twice + 1, stabilizerBits);
                break;
            case 2:
                fields[0].FieldHelper(shots, shot, twice + 1, stabilizerBits);
                fields[1].FieldHelper(shots, shot, twice, stabilizerBits);
                break;
            case 4:
                // Mode 4 fills only the second entry, while modes 0 and 3 fill only the first
                // through the default case.
                fields[1].FieldHelper(shots, shot, first, stabilizerBits);
                break;
            default:
                fields[0].FieldHelper(shots, shot, first, stabilizerBits);
                break;
        }
        // Both bits, 0x20 and 0x01, must be set; either alone gives 0.
        stabilizerOption = (gyroFlags & 0x21) == 0x21 ? 1 : 0;
    }

    // Needs the final stabilizer bits, so it comes last. A lens map ends in this first branch, so
    // the advanced coefficients have been read whenever the last branch tests them. Models 9 to 12
    // warp even at their default coefficients.
    if (stabilizerBits || outputWidth || outputHeight || lensMap || (optionBits & kOptionWarp) || scale != 1)
        needsWarp = 1;
    else if (lensModel == kLensClassic)
        needsWarp = distortion != 0 || cubic != 0 || quartic != 0 || verticalScale != 1;
    else
        needsWarp = !AdvLensAtDefaults(lensModel, advanced.data) || WarpModel(lensModel);
}

// The member list is written by hand: a member left out would silently take its default in the
// copy. The arrays are copied in the body.
FrameDesc::FrameDesc(const FrameDesc& o)
    : frame(o.frame),
      alphaWanted(o.alphaWanted),
      alphaSetting(o.alphaSetting),
      readSampleType(o.readSampleType),
      outputSampleType(o.outputSampleType),
      rangeAdjustment(o.rangeAdjustment),
      pipelineOrder(o.pipelineOrder),
      interlaceMode(o.interlaceMode),
      fieldsPerFrame(o.fieldsPerFrame),
      resolution(o.resolution),
      blur(o.blur),
      highPass(o.highPass),
      lumaBlur(o.lumaBlur),
      chromaBlur(o.chromaBlur),
      sourceAspect(o.sourceAspect),
      sensorWidth(o.sensorWidth),
      pixelAspect(o.pixelAspect),
      outputAspect(o.outputAspect),
      outputWidth(o.outputWidth),
      outputHeight(o.outputHeight),
      padding(o.padding),
      roi(o.roi),
      lensMap(o.lensMap),
      distortion(o.distortion),
      cubic(o.cubic),
      quartic(o.quartic),
      scale(o.scale),
      verticalScale(o.verticalScale),
      eccentricity(o.eccentricity),
      colorMap(o.colorMap),
      levels{o.levels[0], o.levels[1], o.levels[2]},
      colour(o.colour),
      hue(o.hue),
      exposure(o.exposure),
      channel(o.channel),
      invert(o.invert),
      field66(o.field66),
      mirror(o.mirror),
      denoise(o.denoise),
      optionBits(o.optionBits),
      lensModel(o.lensModel),
      curveBits(o.curveBits),
      curveRange(o.curveRange),
      stabilizerOption(o.stabilizerOption),
      needsWarp(o.needsWarp),
      stabilizerBits(o.stabilizerBits),
      fields{o.fields[0], o.fields[1]} {
    // The initialisers copied bare pointers; each copy needs its own reference because each
    // destructor releases one.
    if (lensMap) lensMap->AddRef();
    if (colorMap) colorMap->AddRef();
    CopyTab(advanced, o.advanced);
    for (int n = 0; n < 5; ++n) {
        CopyTab(curveX[n], o.curveX[n]);
        CopyTab(curveY[n], o.curveY[n]);
    }
}

FrameDesc::~FrameDesc() {
    if (lensMap) lensMap->Release();
    if (colorMap) colorMap->Release();
}

int FrameDesc::InterlaceMatters() const {
    // Every term must be at its rest value. Resolution must be exactly 1, so a descriptor at
    // resolution 0 answers 1.
    const bool still = distortion == 0 && cubic == 0 && quartic == 0 && !lensMap && scale == 1 &&
                       verticalScale == 1 && eccentricity == 1 && blur == 0 && lumaBlur == 0 &&
                       chromaBlur == 0 && highPass == 0 && resolution == 1 && padding.left == 0 &&
                       padding.top == 0 && padding.right == 0 && padding.bottom == 0 &&
                       SameRect(roi, DRect{0, 0, 1, 1}) && stabilizerBits == 0;
    return still ? 0 : 1;
}

int FrameDesc::AspectMatters() const {
    const bool unresampled = distortion == 0 && cubic == 0 && quartic == 0 && !lensMap && blur == 0 &&
                             lumaBlur == 0 && chromaBlur == 0 && highPass == 0 && outputWidth == 0 &&
                             outputHeight == 0;
    return unresampled ? (stabilizerBits ? 1 : 0) : 1;
}

// Returns at the first difference. Doubles are tested as !(a == b), so a NaN on either side counts
// as a difference.
int FrameDesc::Equiv(const FrameDesc& e) const {
    if (frame != e.frame || alphaWanted != e.alphaWanted || alphaSetting != e.alphaSetting ||
        readSampleType != e.readSampleType || outputSampleType != e.outputSampleType ||
        !(rangeAdjustment == e.rangeAdjustment) || pipelineOrder != e.pipelineOrder)
        return 0;
    if (interlaceMode != e.interlaceMode) {
        // Asking this descriptor alone is enough: a difference in anything InterlaceMatters reads
        // makes a later test fail, except classic coefficients under a lens map, and a map already
        // makes fields matter.
        const bool matters = InterlaceMatters() != 0;
        if (InterlaceClass(interlaceMode, matters) != InterlaceClass(e.interlaceMode, matters)) return 0;
    }
    if (!(blur == e.blur) || !(lumaBlur == e.lumaBlur) || !(chromaBlur == e.chromaBlur) ||
        !(highPass == e.highPass) || resolution != e.resolution)
        return 0;
    // Differing aspects are tolerated when nothing resamples: 1.33 against 1.78 still matches with
    // no filter, lens distortion, fixed size or stabilizer bits.
    if ((!(sourceAspect == e.sourceAspect) || !(outputAspect == e.outputAspect)) && AspectMatters()) return 0;
    if (outputWidth != e.outputWidth || outputHeight != e.outputHeight || !SameRect(padding, e.padding) ||
        !SameRect(roi, e.roi) || lensMap != e.lensMap || !(pixelAspect == e.pixelAspect))
        return 0;
    // The maps were compared by pointer above. With a map the classic coefficients are unused, and
    // the sensor width counts only if the map scales by it.
    if (!lensMap) {
        if (!(distortion == e.distortion) || !(cubic == e.cubic) || !(quartic == e.quartic)) return 0;
    } else if (lensMap->scalesBySensorWidth && !(sensorWidth == e.sensorWidth)) {
        return 0;
    }
    if (!(scale == e.scale) || !(verticalScale == e.verticalScale) || !(eccentricity == e.eccentricity) ||
        colorMap != e.colorMap || !(levels[0] == e.levels[0]) || !(levels[1] == e.levels[1]) ||
        !(levels[2] == e.levels[2]) || !(colour == e.colour) || !(hue == e.hue) ||
        !(exposure == e.exposure) || channel != e.channel || invert != e.invert || field66 != e.field66 ||
        mirror != e.mirror || !(denoise == e.denoise) || optionBits != e.optionBits ||
        lensModel != e.lensModel)
        return 0;
    if (lensModel != kLensClassic && !SameTab(advanced, e.advanced)) return 0;
    if (stabilizerOption != e.stabilizerOption || needsWarp != e.needsWarp ||
        stabilizerBits != e.stabilizerBits)
        return 0;
    // The same condition under which the constructor fills the fields; otherwise both sides are
    // neutral.
    if ((WarpModel(lensModel) || stabilizerBits || (optionBits & kOptionWarp)) &&
        !(fields[0] == e.fields[0] && fields[1] == e.fields[1]))
        return 0;
    if (curveBits != e.curveBits) return 0;
    // With no curve enabled, the range and knots have no effect and are not compared.
    if (!(curveBits & kCurveMask)) return 1;
    if (!SameRect(curveRange, e.curveRange)) return 0;
    for (int n = 0; n < 5; ++n)
        if (!SameTab(curveX[n], e.curveX[n]) || !SameTab(curveY[n], e.curveY[n])) return 0;
    return 1;
}

// Lends pointers without taking a reference or copying: adv points into this descriptor's own
// array.
FrameLens FrameDesc::Lens() const {
    FrameLens lens;
    lens.lensMap = lensMap;
    lens.type = lensModel;
    lens.k = distortion;
    lens.cubic = cubic;
    lens.quartic = quartic;
    lens.squeeze = verticalScale;
    lens.eccentricity = eccentricity;
    lens.pixelAspect = pixelAspect;
    lens.adv = advanced.data;
    lens.advCount = advanced.count;
    return lens;
}
