#pragma once
// The shot facet: shots are the children of root table 1, shot s at (1, s), field n at (1, s, n) and
// list element e at (1, s, n, e). Keyed channels of a shot are DT_GENKEY lists read and edited
// through KeyAccessor: a channel without keys reads its prototype. Every edit is an undoable tree edit;
// no operation closes an undo step (the caller's Scene::Accept does). Operations take a valid shot
// index unless they say otherwise. One thread at a time uses a scene.

#include <memory>
#include <vector>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/facets/ISceneAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/QvPoint.h"

// Shot fields the facets and their callers name.
namespace shotf {
enum : int {
    kFileName = 0,
    kAspect = 1,  // prepared, padded image aspect
    kFirstFrame = 2,
    kLastFrame = 3,
    kRate = 4,
    kInterlace = 6,  // 1 and 2: two fields per image
    kPixelAspect = 15,
    kColor = 19,
    kHue = 20,
    kLevels = 21,
    kRoiFirst = 22,
    kDistort = 23,
    kScale = 24,
    kApplyPipeline = 25,
    kPadLeft = 29,  // 30 top, 31 right, 32 bottom
    kSourceAspect = 34,
    kBaseAspect = 35,
    kGyroFlags = 45,
    kFixedAspect = 54,
    kImageCount = 68,
    kStereoEye = 69,  // 1 left, 2 right
    kCubic = 70,
    kRoiLast = 72,
    kExposure = 76,
    kDominance = 83,
    kStereoLocks = 102,
    kIdentity = 105,
    kQuartic = 119,
    kLensModel = 120,
    kAlphaFileName = 123,
    kVerticalScale = 124,
    kEccentricity = 125,
    kMatchFrameNumbers = 136,
    kWidth = 139,
    kHeight = 140,
    kCurveBits = 141,
    kCurveRange = 142,
    kCurvePoints = 143,   // 143 + curve: table of control points
    kCurveCorners = 151,  // 151 + curve: corner flags
    kAdvLens = 160,       // 160 + n: advanced lens coefficient n
};
}

class ObjectAccess;
class Reader;
class RString;
class Scene;
class ShotCache;
struct QvRect;
struct SubImage;

// The number shown for frame 0 of the active shot (SetgBiasFrameNum).
extern int gBiasFrameNum;

// Number of frames of the shot: its image count, doubled for two fields per image (interlace 1, 2) within
// the int range.
int ShotFrameCount(const Scene* scene, ShInt shot);
// No shot has more frames than this; a longer stored range or count is damage.
constexpr int kMaxShotFrames = 1 << 20;

class ShotAccess : public ISceneAccessor {
  public:
    // What only the application object knows: its object facet over the same scene.
    virtual const ObjectAccess& GetObjectFacet() const = 0;

    // Appends a shot with every default of the shot record and returns its index (the shot count
    // before; 0, with nothing made, when root table 1 is missing). Table 11 is left empty for the
    // feature-detection settings; the application object's new-shot step adds them and reloads the
    // shot caches around this.
    ShInt NewShot();

    // A new reader for the shot's file name, owned by the caller (Reader::Release), or null: a
    // NullReader for an empty name; otherwise the idle reader the reader cache holds under the name
    // (else the registered reader maker's, ReaderMaker.h), or, for a missing file of a shot whose image
    // size is known (with preference 485 on), under "empty_shot_<width>_<height>_<source
    // aspect>_<frames>_<rate>". Opens and creates no file itself.
    Reader* GetShotNewEffReader(ShInt shot, RString& name);

    // Shot image sources: slot i of shotCaches serves shot i. Makes the slots match the shots of the
    // tree: a cache whose shot identity (field 105) is still present and whose reader is still marked
    // with that shot's unchanged file is kept (its shot index rewritten), every other shot gets a new
    // cache opened on its file name (field 0) and separate-alpha name (field 123); caches no shot took
    // are let go (they live on with other holders).
    void ReloadShots();
    // The shot's cache, shared with the caller; empty for an index outside the slots.
    std::shared_ptr<ShotCache> GetShotCache(ShInt shot) const;
    // The number shown for frame 0 of the shot: with match frame numbers (field 136) the suggested start
    // of its cache's reader (0 without cache or reader), doubled for two fields an image; else 1 when
    // preference 16 "first1" is on, else 0.
    int GetShotEffBiasFrame(ShInt shot) const;
    // Stores GetShotEffBiasFrame (shot) in gBiasFrameNum.
    void SetgBiasFrameNum(ShInt shot);

    // Stereo pairs are two adjacent shots, the left (eye 1) directly followed by the right (eye 2).
    // 1 when the shot has a partner with the same first and last frames, else 0.
    int InStereoShot(ShInt shot) const;
    // The left or right shot of the shot's pair (frame ranges not compared), or -1.
    int StereoLeftShot(ShInt shot) const;
    int StereoRightShot(ShInt shot) const;

    // Preprocessor settings. Resets every one to its default; afterwards each keyed preprocessor
    // channel holds exactly one key, at frame 0, and the advanced coefficient channels match the
    // default lens model.
    void ResetImgPrep(ShInt shot);
    // Curves 0 to 4 of the entity at (root, shot): creates the range and corner lists and the
    // control-point tables; resets them all; resets one curve (0 to 3 the line (0, 0)-(1, 1), 4 the
    // flat line (0, 1)-(1, 1) with cornered ends; nothing for another curve number).
    void InitKurves(int root, int shot);
    void ResetKurves(int root, int shot);
    void ResetKurveChan(int root, int shot, int curve);
    // The screen keying defaults (fields 38 to 44).
    void SetShotScreenDefaults(ShInt shot);
    // Padding as fractions of the image width (left, right) and height (top, bottom).
    void GetShotPrePad(ShInt shot, DRect& padding) const;
    // Keeps the aspects consistent with the padding factor f = (1 + left + right) / (1 + top + bottom);
    // padding that makes f zero, negative or not finite counts as none (f = 1). From the image aspect
    // (non-zero): with the pipeline applied (field 25) field 34 = aspect x f and field 35 = aspect, else
    // both aspect / f. Otherwise field 34 = field 35 and field 1 = field 54 (fixed output aspect, bit 7
    // of field 45), else field 35 x f unapplied, / f applied. Then the image size (fields 139, 140, each
    // written only when it changes): the shot cache's reader size, 1920 x 1080 for a cache without a
    // reader, 0 x 0 without a cache.
    void RegenAspect(ShInt shot, int fromImageAspect);
    // A magnified view of a rectangle of the frame (magnified coordinates, right and bottom exclusive),
    // owned by the caller: by the shot's filter (field 67: 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell, else
    // bilinear) at the shot's magnification (field 7). Bilinear at a magnification other than 4 or 8
    // frees reuse and gives a plain copy of the rectangle. Null, reuse freed, for a shot without a cache.
    SubImage* GetRezImage(ShInt shot, int frame, QvRect& rect, int width, int height, SubImage* reuse);
    // One-value preprocessor channels at the frame (blur 28, high-pass 65, luma blur 113, chroma blur
    // 114, denoise 117); 0 for a channel without keys.
    double GetShotPreBlur(ShInt shot, int frame);
    double GetShotPreHiPass(ShInt shot, int frame);
    double GetShotPreLumaBlur(ShInt shot, int frame);
    double GetShotPreChromaBlur(ShInt shot, int frame);
    double GetShotPreDenoise(ShInt shot, int frame);
    // Black, mid and white levels at the frame ((0, 0.5, 1) without keys); 1 when a key lies exactly
    // at the frame, else 0.
    int GetShotPreLevel(ShInt shot, int frame, double& black, double& mid, double& white);
    // Region of interest at the frame as fractions of the image: first corner from channel 22, second
    // from channel 72; (0, 0, 1, 1) when channel 22 has no keys. 1 when channel 22 has a key exactly at
    // the frame, else 0.
    int GetShotPreROI(ShInt shot, int frame, DRect& region);
    // The curves' input and output range: elements 0 to 3 of list 142.
    DRect GetShotPreKurveRange(ShInt shot);
    // The (input, output) control points of curve 0 to 4 at the frame.
    void GetShotPreKurveCPs(ShInt shot, int curve, int frame, Tab<QvPoint>& points);
    // The spline knots of a curve's points: inner points flagged as corners (list 151 + curve, its
    // prototype past its end) are doubled; the two ends never are.
    void ShotAdjustForKurveCornerType(ShInt shot, int curve, const Tab<QvPoint>& points, Tab<double>& xs,
                                      Tab<double>& ys);

    // Keyed lens and colour channels: the value at the frame (spline between keys, held outside
    // them, the prototype's when there are none); setting the key at the frame (other two values 0);
    // deleting keys (mode 8 all, 4 from the frame on, else the one at the frame), after which an
    // emptied channel gets a key at frame 0 from its prototype and 1 is returned, else 0.
    double GetShotPreColor(ShInt shot, int frame);
    double GetShotPreHue(ShInt shot, int frame);
    double GetShotPreExposure(ShInt shot, int frame);
    double GetShotPreDistort(ShInt shot, int frame);
    double GetShotPreCubic(ShInt shot, int frame);
    double GetShotPreQuartic(ShInt shot, int frame);
    double GetShotPreScale(ShInt shot, int frame);
    double GetShotPreVerticalScale(ShInt shot, int frame);
    double GetShotPreEccentricity(ShInt shot, int frame);
    void SetShotPreColor(ShInt shot, int frame, double value);
    void SetShotPreHue(ShInt shot, int frame, double value);
    void SetShotPreExposure(ShInt shot, int frame, double value);
    void SetShotPreDistort(ShInt shot, int frame, double value);
    void SetShotPreCubic(ShInt shot, int frame, double value);
    void SetShotPreQuartic(ShInt shot, int frame, double value);
    void SetShotPreScale(ShInt shot, int frame, double value);
    void SetShotPreVerticalScale(ShInt shot, int frame, double value);
    void SetShotPreEccentricity(ShInt shot, int frame, double value);
    int DeleteShotPreColorKey(ShInt shot, int frame, int mode);
    int DeleteShotPreHueKey(ShInt shot, int frame, int mode);
    int DeleteShotPreExposureKey(ShInt shot, int frame, int mode);
    int DeleteShotPreDistortKey(ShInt shot, int frame, int mode);
    int DeleteShotPreCubicKey(ShInt shot, int frame, int mode);
    int DeleteShotPreQuarticKey(ShInt shot, int frame, int mode);
    int DeleteShotPreScaleKey(ShInt shot, int frame, int mode);
    int DeleteShotPreVerticalScaleKey(ShInt shot, int frame, int mode);
    int DeleteShotPreEccentricityKey(ShInt shot, int frame, int mode);
    // Advanced lens coefficient n of the preprocessor lens at the frame.
    double GetShotPreAdvLensParm(int n, ShInt shot, int frame);
    // 1 when a lens channel of the shot's lens model (field 120) holds keys of different values:
    // distortion, cubic, quartic, eccentricity and vertical scale for the classic model (not the
    // scale), the model's advanced coefficients otherwise; 0 for a model outside 1 to 12.
    int ShotHasAnimatedPreLensDistortion(ShInt shot);
    // Resets the stabilisation settings (fields 45 to 57); newShot non-zero first creates their
    // channels and lists.
    void GyroReset(ShInt shot, int newShot);

    // Stereo rig: resets dominance, modes, values and weights (newShot non-zero first creates their
    // channels and the axis-lock list) and trims the axis locks from frame 0.
    void ResetStereoGeometry(ShInt shot, int newShot);
    // From firstFrame on, the lock bits of mask take their value at firstFrame - 1 (0 when
    // firstFrame is 0) and the matching bits 16 higher are cleared; only changed words are written.
    void TruncateStereoAxisLock(ShInt shot, int firstFrame, int mask);
    // Rig value k (0 distance in scene units; 1 direction, 2 elevation, 3 vergence, 4 tilt, 5 roll in
    // radians) and its weight at the frame; the prototype's value for a channel without keys. k is 0 to 5.
    double GetShotStereoChanValue(int k, ShInt shot, int frame);
    double GetShotStereoChanWeight(int k, ShInt shot, int frame);
    // Makes rig value k constant: its channel is left with one key, at frame 0; returns that key's index
    // (-1, nothing written, for k outside 0 to 5).
    int SetShotStereoChanFixedValue(int k, ShInt shot, double value);
    // Measures the six rig values between a camera or moving object and its stereo partner at the frame,
    // from their transforms (the dominance of the pair's left shot chooses the reference eye). 1 on
    // success; 0, with all six values 0, without a partner or when either has no transform there.
    int GetShotStereoActuals(Pint object, int frame, double* values) const;

    std::vector<std::shared_ptr<ShotCache>> shotCaches;

  protected:
    // Lets go of the caches from the last to the first.
    ~ShotAccess();

  private:
    double ChannelAt(ShInt shot, int field, int frame);
    void SetChannelKey(ShInt shot, int field, int frame, double value);
    int DeleteChannelKeys(ShInt shot, int field, int frame, int mode);
    int FrameCount(ShInt shot) const { return ShotFrameCount(GetScene(), shot); }
};
