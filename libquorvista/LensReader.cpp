/*
 * Loads a scene into the borrowed application object and turns its shot and object fields into the
 * lens API's own records. Queries first check the shot index through answers, which fails for
 * every index when the load failed. shot describes the set-up without reading coefficients, while
 * lensAtFrame is a one-frame call of lensOverFrames, which picks a lens pass by source and
 * converts its records. For a solved lens both paths go through the shot's camera object, found by
 * cameraOf.
 */
#include "libquorvista/LensReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/facets/LensPass.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/presets/WFJSONReader.h"
#include "libquorvista/LensMap.h"

namespace QuorvistaLib {
namespace {

constexpr int kShotNotes = 121;

constexpr int32_t kLargestSize = 65536;  // the top of the effect's size parameters

// Nearest integer, halves away from zero, held to 0..kLargestSize; a NaN gives 0.
int32_t RoundedSize(double value) {
    // Written as a negated comparison so that a NaN lands here too. The upper bound is tested
    // before rounding, which keeps lround's result within int32_t.
    if (!(value > 0)) return 0;
    if (value >= kLargestSize) return kLargestSize;
    return static_cast<int32_t>(std::lround(value));
}

LensModel ModelOfCoreType(int type) {
    // Goes through a whole record so that the type mapping stays in fromSolverLensModel, including
    // Classic for an unknown type.
    SolverLensModel record = SolverLensModelInitial();
    record.type = type;
    return fromSolverLensModel(record).model;
}

// Workflow 1 recorded in a shot's notes: the character 1, or "JSON:" and an object whose first member
// "workflow" is the number 1.
bool RecordsWorkflow1(const RString& notes) {
    const char* text = notes.Text();
    // Without the prefix only the first character is looked at, so notes of "1 abc" count as
    // workflow 1 and empty notes do not.
    if (std::strncmp(text, "JSON:", 5) != 0) return text[0] == '1';
    const char* cursor = text + 5;
    RString error;
    WFJSONNode* tree = WFJSONdecodeInt(cursor, error);
    if (!tree) return false;
    const WFJSONNode* member = tree->kind == kWFJObject ? tree->Member("workflow") : nullptr;
    // Evaluated before the tree is deleted, because member points into it.
    const bool one = member && member->kind == kWFJNumber && member->payload.number == 1.0;
    delete tree;
    return one;
}

// The pass's lens at count frames from firstFrame on, the taking squeeze the shot's pixel aspect.
template <class Pass>
std::vector<LensDistortion> LensesOf(Pass& pass, int firstFrame, int count, double pixelAspect) {
    std::vector<LensDistortion> lenses;
    // The sum is made in 64 bits and capped one past INT_MAX: firstFrame INT_MAX with count 5
    // yields one frame. A negative count becomes 0, so end is never below firstFrame and the
    // reserve size cannot go negative.
    const int64_t end = std::min<int64_t>(int64_t{firstFrame} + std::max(count, 0), int64_t{INT_MAX} + 1);
    lenses.reserve(static_cast<size_t>(end - firstFrame));
    for (int64_t frame = firstFrame; frame < end; ++frame) {
        SolverLensModel record;
        pass.LensAt(static_cast<int>(frame), record);
        record.adv[kAdvTakingSqueeze] = pixelAspect;
        lenses.push_back(fromSolverLensModel(record));
    }
    return lenses;
}

}  // namespace

LensReaderImpl::LensReaderImpl(const std::string& path, const Callbacks& callbacks)
    : callbacks_(callbacks), wrapper_(QuorvistaInstance::instance()) {
    ensureGlobalSetup();
    // Load returns 0 on success. The error callback runs inside this constructor, before the
    // caller has a reader to query.
    loaded_ = wrapper_.application().Load(path.c_str()) == 0;
    if (!loaded_ && callbacks_.error) callbacks_.error(kErrorSceneLoad, "could not read scene " + path);
}

int LensReaderImpl::shotCount() const { return loaded_ ? wrapper_.application().GetCount(1) : 0; }

bool LensReaderImpl::answers(int shot) const { return shot >= 0 && shot < shotCount(); }

int LensReaderImpl::cameraOf(int shot) const {
    const QvoI& app = wrapper_.application();
    const int objects = app.GetCount(3);
    // An object belongs to the shot through kShot and is a camera when its kCamera field holds its
    // own index; the lowest such index wins.
    for (int p = 0; p < objects; ++p)
        if (app.GetI(3, p, objf::kShot) == shot && app.GetI(3, p, objf::kCamera) == p) return p;
    return -1;
}

std::optional<ShotLens> LensReaderImpl::shot(int s, LensSource source) const {
    if (!answers(s)) return std::nullopt;
    QvoI& app = wrapper_.application();
    ShotLens info;
    if (app.GetCount(-1) > 1) {
        RString file;
        app.GetRS(file, 1, s, shotf::kFileName);
        info.shotFile = file.Text();
    }
    const int camera = cameraOf(s);
    // The preprocessor's model is stored on the shot, the solved one on the camera object. A shot
    // without a camera is still described, as Classic, although lensOverFrames gives no lenses for
    // it.
    if (source == LensSource::Preprocessor)
        info.model = ModelOfCoreType(app.GetI(1, s, shotf::kLensModel));
    else
        info.model =
            camera >= 0 ? ModelOfCoreType(app.GetI(3, camera, objf::kLensModel)) : LensModel::Classic;

    RString notes;
    app.GetRS(notes, 1, s, kShotNotes);
    info.workflow = RecordsWorkflow1(notes) ? LensWorkflow::RemoveWF1 : LensWorkflow::RemoveWF2;

    info.firstFrame = app.GetI(1, s, shotf::kFirstFrame);
    info.lastFrame = app.GetI(1, s, shotf::kLastFrame);
    const int width = std::max(0, app.GetI(1, s, shotf::kWidth));
    const int height = std::max(0, app.GetI(1, s, shotf::kHeight));
    const double aspect = app.GetD(1, s, shotf::kAspect);
    LensGeometry& g = info.geometry;
    // Turns the aspect of the whole image into that of one pixel: 1440 by 1080 with aspect 2 gives
    // 1.5. Unusable values fall back to square pixels.
    g.pixelAspect = width > 0 && height > 0 && aspect > 0 ? aspect * height / width : 1.0;
    double scale = app.GetShotPreScale(s, info.firstFrame);
    // A first-frame scale that is zero, negative or NaN is replaced by the last frame's. If that
    // is no better, RoundedSize makes the undistorted size 0, which tells the caller to take it
    // from the input.
    if (!(scale > 0)) scale = app.GetShotPreScale(s, info.lastFrame);
    g.distortedSize = {RoundedSize(width), RoundedSize(height)};
    g.undistortedSize = {RoundedSize(scale * width), RoundedSize(scale * height)};
    // Padding is a fraction of the image size: 0.05 left and right of a 2000 pixel width gives
    // 2200. For the other workflow paddedSize stays 0, meaning the distorted size.
    if (info.workflow == LensWorkflow::RemoveWF1) {
        DRect pad;
        app.GetShotPrePad(s, pad);
        g.paddedSize = {RoundedSize((1 + pad.left + pad.right) * width),
                        RoundedSize((1 + pad.top + pad.bottom) * height)};
    }
    g.zoomFactor = 1.0;

    if (source == LensSource::Preprocessor)
        info.animated = app.ShotHasAnimatedPreLensDistortion(s) != 0;
    else
        info.animated = camera >= 0 && app.ObjHasAnimatedLensDistortion(camera) != 0;
    return info;
}

std::optional<LensDistortion> LensReaderImpl::lensAtFrame(int s, int frame, LensSource source) const {
    std::vector<LensDistortion> lenses = lensOverFrames(s, frame, 1, source);
    if (lenses.empty()) return std::nullopt;
    return lenses[0];
}

std::vector<LensDistortion> LensReaderImpl::lensOverFrames(int s, int firstFrame, int count,
                                                           LensSource source) const {
    if (!answers(s)) return {};
    QvoI& app = wrapper_.application();
    const double pixelAspect = app.GetD(1, s, shotf::kPixelAspect);
    if (source == LensSource::Preprocessor) {
        // One pass object serves all the requested frames, so it is built outside the frame loop.
        ShotPreLensPass pass(&app, s);
        return LensesOf(pass, firstFrame, count, pixelAspect);
    }
    const int camera = cameraOf(s);
    if (camera < 0) return {};
    ObjectLensPass pass(&app, camera);
    return LensesOf(pass, firstFrame, count, pixelAspect);
}

ShotLens LensReader::shot(int shot, LensSource source) const {
    if (!impl_) return ShotLens();
    return impl_->shot(shot, source).value_or(ShotLens());
}

}  // namespace QuorvistaLib
