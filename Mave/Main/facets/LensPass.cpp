/*
 * Gives a lens model frame by frame while reading the unchanging part from the scene once. Each
 * constructor fills a fixed record and binds accessors for the values that vary by frame; LensAt
 * copies that record and overlays what the accessors read. Position in the deque links the two
 * halves: it is the coefficient number, or the row of the classic table. A classic object lens
 * binds no accessors, so its LensAt gives the same record at every frame.
 */
#include "Mave/Main/facets/LensPass.h"

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kZoomFlag = 1 << 8;

// The classic preprocessor channels and the record members they fill.
const struct {
    int field;
    double SolverLensModel::*member;
} kShotClassicChannels[] = {
    {shotf::kDistort, &SolverLensModel::k},
    {shotf::kCubic, &SolverLensModel::cubic},
    {shotf::kQuartic, &SolverLensModel::quartic},
    {shotf::kVerticalScale, &SolverLensModel::squeeze},
    {shotf::kEccentricity, &SolverLensModel::eccentricity},
};

// Binds the type's advanced coefficient channels, n at (root, entity, firstField + n).
void BindCoefficients(std::deque<KeyAccessor>& out, Scene* scene, int root, int entity, int firstField,
                      int type) {
    const int count = AdvLensCoefficientCount(type);
    // A deque builds each accessor in place and does not relocate the earlier ones as it grows.
    for (int n = 0; n < count; ++n) out.emplace_back(1, scene, root, entity, firstField + n);
}

void ReadCoefficients(std::deque<KeyAccessor>& coefficients, int frame, SolverLensModel& out) {
    for (size_t n = 0; n < coefficients.size(); ++n) out.adv[n] = coefficients[n].GetDbl(frame);
}

}  // namespace

ObjectLensPass::ObjectLensPass(Scene* scene, Pint p) : fixed(SolverLensModelInitial()) {
    fixed.type = scene->GetI(3, p, objf::kLensModel);
    // Set ahead of the model test because the classic branch returns early and both kinds of lens
    // carry the shot's pixel aspect.
    fixed.adv[kAdvTakingSqueeze] = scene->GetD(1, scene->GetI(3, p, objf::kShot), shotf::kPixelAspect);
    if (fixed.type == kLensClassic) {
        fixed.focalRelative = (scene->GetI(3, p, objf::kLensFlags) & kZoomFlag) != 0;
        fixed.k = scene->GetD(3, p, objf::kDistort);
        fixed.cubic = scene->GetD(3, p, objf::kCubic);
        fixed.quartic = scene->GetD(3, p, objf::kQuartic);
        double centre[2];
        ReadDatum(scene, 3, p, objf::kCentre, centre, sizeof centre);
        fixed.centerX = centre[0];
        fixed.centerY = centre[1];
        const double e = scene->GetD(3, p, objf::kEccentricity);
        // Squares the value but keeps its sign: 0.5 gives 0.25 and -0.5 gives -0.25, where a plain
        // square would lose the direction.
        fixed.eccentricity = e * std::fabs(e);
        // The field is an angle in radians: pi/2 gives 1 / tan(pi/4) = 1, and narrower angles give
        // larger distances.
        fixed.anamorphicDistance = 1 / std::tan(scene->GetD(3, p, objf::kSquashFov) / 2);
        fixed.squeeze = scene->GetD(3, p, objf::kSquashSlope);
        return;
    }
    BindCoefficients(coefficients, scene, 3, p, objf::kAdvLens, fixed.type);
}

void ObjectLensPass::LensAt(int frame, SolverLensModel& out) {
    out = fixed;
    ReadCoefficients(coefficients, frame, out);
}

ShotPreLensPass::ShotPreLensPass(Scene* scene, ShInt shot) : fixed(SolverLensModelInitial()) {
    fixed.type = scene->GetI(1, shot, shotf::kLensModel);
    isClassic = fixed.type == kLensClassic;
    if (!isClassic) {
        BindCoefficients(channels, scene, 1, shot, shotf::kAdvLens, fixed.type);
        return;
    }
    for (const auto& c : kShotClassicChannels) channels.emplace_back(1, scene, 1, shot, c.field);
}

void ShotPreLensPass::LensAt(int frame, SolverLensModel& out) {
    // Overwrites the whole record first, so nothing the caller left from another frame survives.
    out = fixed;
    if (!isClassic) return ReadCoefficients(channels, frame, out);
    for (size_t i = 0; i < channels.size(); ++i)
        out.*kShotClassicChannels[i].member = channels[i].GetDbl(frame);
}
