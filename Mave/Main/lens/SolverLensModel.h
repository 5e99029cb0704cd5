#pragma once
// The lens record shared by the whole core, and the per-type tables of its advanced coefficients.
// A plain value: no constructor, copied bytewise. Producers start from SolverLensModelInitial().

#include <cstdint>

// Lens model types; the names are in LensModelName().
enum SolverLensType : int32_t {
    kLensClassic = 1,
    kLensRadial4 = 2,
    kLensAnamorphic6 = 3,
    kLensRadialSquash = 4,
    kLensMerged6 = 5,
    kLensStdRadial4 = 6,
    kLensStdAnamorphic6 = 7,
    kLensStdMerged6 = 8,
    kLensFisheyeStereographic = 9,
    kLensFisheyeEquidistant = 10,
    kLensFisheyeEquisolid = 11,
    kLensFisheyeOrthographic = 12,
};

constexpr int kLensTypeCount = 12;
constexpr int kAdvLensCoefficients = 24;
// adv[kAdvTakingSqueeze] is the anamorphic squeeze of the taking lens (types 3, 5, 7, 8).
constexpr int kAdvTakingSqueeze = 23;

struct SolverLensModel {
    double k;                   // classic term in r^2
    double cubic;               // classic term in r^3
    double quartic;             // classic term in r^4
    double centerX;             // classic lens-centre offset, added to x of the distorted point
    double centerY;             // classic lens-centre offset, added to y of the distorted point
    double eccentricity;        // weight of y^2 in the classic radius; may be negative
    double anamorphicDistance;  // distance D of the classic squeeze
    double squeeze;             // classic anamorphic squeeze
    int32_t focalRelative;      // 1: classic r^2 is divided by c^2
    int32_t type;               // 1 to 12
    double adv[kAdvLensCoefficients];

    // 1 when the lens differs from no distortion, else 0. Fisheyes are always distorted.
    int IsDistorted() const;
};

// A record at the initial values: no classic distortion, type 1, advanced coefficients neutral.
SolverLensModel SolverLensModelInitial();

// Name of a type: "Undefined" for 0, null outside 0 to 12.
const char* LensModelName(int type);

// Number of advanced coefficients the type's engine reads; 0 for type 1 and unknown types.
int AdvLensCoefficientCount(int type);

// Value at which coefficient index of the type has no effect (0 where the type has no such coefficient).
double AdvLensNeutralValue(int type, int index);

// 1 when every coefficient of the type equals its neutral value; 0 for type 1 and unknown types.
int AdvLensAtDefaults(int type, const double* adv);

// 1 when the 23 anamorphic 6th-order coefficients are neutral.
int Ana6thAtDefaults(const double* adv);

// 1 when the 14 merged anamorphic coefficients are neutral.
int MergedAtDefaults(const double* adv);

// Factor by which coefficient index of the type scales when the image is rescaled by s: s raised to the
// coefficient's exponent; 1 for unknown types and indexes beyond the type's list.
double AdvLensParmRescaleFactor(int type, int index, double s);
