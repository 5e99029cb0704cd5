#pragma once
// The description of one prepared frame of a shot: the frame, how it is read, and every preprocessor
// setting that applies at it. It is what the preprocessor prepares a frame by, and the key of the RAM
// frame cache: a cached frame stands for a request whose descriptor is equivalent (Equiv).
//
// A descriptor is a value: it owns its arrays and holds one reference on its lens map and one on its
// colour map; a copy owns its own and takes new references. Used by one thread at a time; never
// changed after construction (the default constructor's callers fill the members first).

#include <cstdint>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/lens/FrameLens.h"

class CaliMap;
struct ColorMap;
class ShotAccess;

// The stabilizer values of one video field: twelve doubles, the last not compared.
struct FieldDesc {
    double vectorA[3];  // element of the shot's list 56 at the field index (stabilizer bit 1), else 0
    double vectorB[3];  // the same from list 57
    double shift[2];    // keyed channel 48 at the field index
    double rotation;    // channel 50
    double scale;       // channel 49
    double angle;       // channel 51, radians
    double reserved;

    // All zeros except scale 1 and angle pi / 4.
    static FieldDesc Neutral();
    // Reads the field's values at fieldIndex; the vectors only when stabilizerBits has the value 1.
    void FieldHelper(ShotAccess& shots, ShInt shot, int fieldIndex, int stabilizerBits);
    // Exact equality of the first eleven doubles (NaN never equal).
    int operator==(const FieldDesc& other) const;
};

// Preparation modes of FrameDesc's constructor.
enum : int { kFrameRaw = 1, kFramePrepareRaw = 2, kFrameFull = 3 };

class FrameDesc {
  public:
    // Frame 0 as a raw read prepares it: nothing to do, 8-bit, neutral settings.
    FrameDesc();
    // From the shot's settings at frame. mode is kFrameRaw, kFramePrepareRaw or kFrameFull, taken as
    // kFrameFull while raw_caching is 0. Throws std::logic_error "ColorMapManager not initialised"
    // when a non-raw descriptor is built without colormap_manager. Reads the scene without a lock;
    // takes the lens-map manager's lock for the map's look-up.
    FrameDesc(ShotAccess& shots, ShInt shot, int frame, int mode);
    FrameDesc(const FrameDesc& other);
    FrameDesc& operator=(const FrameDesc&) = delete;
    ~FrameDesc();

    // 1 when a frame prepared under other may stand for this one. Touches nothing shared.
    int Equiv(const FrameDesc& other) const;
    // 0 only when preparation leaves every row in place, so that the field structure cannot matter.
    int InterlaceMatters() const;
    // 0 only when the source and output aspects cannot change the prepared image.
    int AspectMatters() const;
    // The lens view the lens-map manager reads (CaliManager::GetCaliMap); valid while this lives.
    FrameLens Lens() const;

    int frame = 0;  // halved for interlace modes 1 and 2: counts frames of two fields
    int alphaWanted = 1;
    int alphaSetting = 0;      // shot field 64
    int readSampleType = 0;    // shot field 12: 0 8-bit, 1 16-bit, 2 half, 3 float
    int outputSampleType = 0;  // shot field 77 when >= 0, else field 12
    double rangeAdjustment = 0;
    int pipelineOrder = 0;  // nonzero: warp before filtering
    int interlaceMode = 0;  // 0 frames, 1 and 2 two fields per frame, 3 and 4 one field of each
    int fieldsPerFrame = 1;
    int resolution = 0;  // shot field 18
    double blur = 0, highPass = 0, lumaBlur = 0, chromaBlur = 0;
    double sourceAspect = 1;
    double sensorWidth = 0;
    double pixelAspect = 1;  // shot field 15
    double outputAspect = 1;
    int outputWidth = 0, outputHeight = 0;  // fixed output size, else 0
    DRect padding = {0, 0, 0, 0};
    DRect roi = {0, 0, 1, 1};  // fractions of the image
    CaliMap* lensMap = nullptr;
    double distortion = 0, cubic = 0, quartic = 0;
    double scale = 1;
    double verticalScale = 1;
    double eccentricity = 1;  // e * |e| of the shot's eccentricity
    ColorMap* colorMap = nullptr;
    double levels[3] = {0, 0.5, 1};  // black, middle, white
    double colour = 1, hue = 0, exposure = 0;
    int channel = 0;  // shot field 26
    int invert = 0;
    int field66 = 1;
    int mirror = 0;
    double denoise = 0;
    int optionBits = 0;  // shot field 118
    int lensModel = kLensClassic;
    Tab<double> advanced;  // the model's advanced coefficients
    int curveBits = 0;     // bit n enables curve n (0 to 4)
    DRect curveRange = {0, 0, 1, 1};
    Tab<double> curveX[5], curveY[5];  // spline knots of each enabled curve
    int stabilizerOption = 0;
    int needsWarp = 0;
    int stabilizerBits = 0;  // 1: per-frame vectors, 2: stabilizer motion
    FieldDesc fields[2];
};
