/*
 * Copies the lens of one shot from a scene file into the effect's controls, with every check done
 * before the first lens value is written. loadSceneLens tests the path, opens the scene, clamps
 * the shot index and collects one LensDistortion per frame, or a single one for a lens that is not
 * animated. Only then does writeShot run: it sets the per-shot values once and hands the lens list
 * to writeCoefficient and writeCentre, which choose between keys and one constant. The helpers
 * that read lenses[0] rely on that list holding at least one entry. A refusal travels back as a
 * SceneLoadResult built by failure.
 */
#include "Plugins/OpenFX/Qv/LensSceneLoad.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Plugins/OpenFX/Qv/LensCoefficients.h"
#include "Plugins/OpenFX/Support/Params.h"
#include "libquorvista/LensReader.h"

namespace QvOfx {
namespace {

using QuorvistaLib::LensDistortion;
using QuorvistaLib::LensParam;
using QuorvistaLib::LensSource;
using QuorvistaLib::PixelSize;
using QuorvistaLib::ShotLens;

// More frames than this are not keyed: a damaged frame range must not exhaust the host.
constexpr int64_t kMaxKeyedFrames = 100000;

SceneLoadResult failure(std::string text) { return {false, 0, std::move(text)}; }

// What a path that is there but no regular file is, in the words the scene reader logs; null when the
// path names nothing.
const char* fileKind(std::filesystem::file_type type) {
    // A null result covers both a missing path and a status that could not be read, so the caller
    // adds no reason after the path in its message.
    switch (type) {
        case std::filesystem::file_type::directory:
            return "Is a directory";
        case std::filesystem::file_type::fifo:
            return "Is a FIFO";
        case std::filesystem::file_type::character:
            return "Is a character device";
        case std::filesystem::file_type::block:
            return "Is a block device";
        case std::filesystem::file_type::socket:
            return "Is a socket";
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::not_found:
            return nullptr;
        default:
            return "Is not a regular file";
    }
}

// Keeps a coefficient the lens does not hold apart from one stored as 0; writeCoefficient skips
// the former and writes the latter.
std::optional<double> storedCoefficient(const LensDistortion& lens, LensParam param) {
    const auto found = lens.coefficients.find(param);
    if (found == lens.coefficients.end()) return std::nullopt;
    return found->second;
}

bool finiteLens(const LensDistortion& lens) {
    if (!std::isfinite(lens.squeeze)) return false;
    for (const auto& entry : lens.coefficients)
        if (!std::isfinite(entry.second)) return false;
    return true;
}

void setSize(OFX::Int2DParam* param, const PixelSize& size) {
    if (param) param->setValue(size.width, size.height);
}

void setDouble(OFX::DoubleParam* param, double value) {
    if (param) param->setValue(value);
}

// One coefficient: keyed per lens where it varies and the binding animates, else the first lens's value.
void writeCoefficient(OFX::DoubleParam* param, const CoefficientBinding& binding,
                      const std::vector<LensDistortion>& lenses, int firstFrame) {
    // The first frame is the reference: any later frame that differs from it, in value or in
    // having one at all, makes the coefficient vary.
    const std::optional<double> first = storedCoefficient(lenses[0], binding.param);
    bool varying = false;
    if (binding.animates) {
        // Old keys go first, even when a constant follows, so keys from an earlier load cannot
        // remain beside the new value.
        param->deleteAllKeys();
        for (const LensDistortion& lens : lenses) {
            const std::optional<double> value = storedCoefficient(lens, binding.param);
            // The has_value comparison comes first, so *first is read only when both frames hold a
            // value. For 0.1, 0.1, 0.2 the third frame turns varying on, and it stays on.
            varying |= value.has_value() != first.has_value() || (value && !(*value == *first));
        }
    }
    if (varying) {
        // Lens j belongs to frame firstFrame + j: with firstFrame 1001 the third lens is keyed at
        // 1003. A frame without the coefficient gets no key.
        for (size_t j = 0; j < lenses.size(); ++j)
            if (const std::optional<double> value = storedCoefficient(lenses[j], binding.param))
                param->setValueAtTime(firstFrame + double(j), *value);
    } else if (first) {
        // When no frame holds the coefficient, neither branch runs and no value is set.
        param->setValue(*first);
    }
}

void writeCentre(OFX::Double2DParam* param, const std::vector<LensDistortion>& lenses, int firstFrame) {
    // X and Y are compared and keyed as a pair, so a change in one of them keys both. A missing
    // half counts as 0.
    auto centre = [](const LensDistortion& lens) {
        return std::make_pair(storedCoefficient(lens, QuorvistaLib::kLensParamCentreX).value_or(0),
                              storedCoefficient(lens, QuorvistaLib::kLensParamCentreY).value_or(0));
    };
    param->deleteAllKeys();
    bool same = true;
    for (const LensDistortion& lens : lenses) same &= centre(lens) == centre(lenses[0]);
    // A single lens always ends here, because it is compared only with itself and the loader has
    // already refused NaN.
    if (same) {
        param->setValue(centre(lenses[0]).first, centre(lenses[0]).second);
        return;
    }
    for (size_t j = 0; j < lenses.size(); ++j)
        param->setValueAtTime(firstFrame + double(j), centre(lenses[j]).first, centre(lenses[j]).second);
}

void writeShot(LensControls& controls, const ShotLens& info, const std::vector<LensDistortion>& lenses) {
    // The enum's integer is used directly as the choice index, so the order of the options must
    // match the enum values.
    if (OFX::ChoiceParam* model = controls.lensModelParam()) model->setValue(static_cast<int>(info.model));
    if (OFX::ChoiceParam* workflow = controls.workflowParam())
        workflow->setValue(static_cast<int>(info.workflow));
    setSize(controls.distortedSizeParam(), info.geometry.distortedSize);
    setSize(controls.undistortedSizeParam(), info.geometry.undistortedSize);
    setSize(controls.paddedSizeParam(), info.geometry.paddedSize);
    setDouble(controls.pixelAspectParam(), info.geometry.pixelAspect);
    setDouble(controls.zoomFactorParam(), info.geometry.zoomFactor);
    // Squeeze takes the first frame's value and is never keyed, even for an animated lens.
    setDouble(controls.anamorphicSqueezeParam(), lenses[0].squeeze);
    // Only the coefficient set of the shot's model is visited; parameters of other sets keep what
    // they had. A binding without a control is passed over.
    for (const CoefficientBinding& binding : coefficientBindings(coefficientSetOf(info.model)))
        if (OFX::DoubleParam* param = controls.coefficientParam(binding.name))
            writeCoefficient(param, binding, lenses, info.firstFrame);
    if (OFX::Double2DParam* centre = controls.lensCentreParam()) writeCentre(centre, lenses, info.firstFrame);
}

}  // namespace

SceneLoadResult loadSceneLens(LensControls& controls, const std::string& path, int shot) {
    if (path.empty()) {
        // One shot with index 0 selected, in the same count and index form as the call after a
        // successful read.
        controls.setShotRange(1, 0);
        return {true, 0, {}};
    }
    std::error_code error;
    // The error_code overload reports a failed lookup through the returned type instead of
    // throwing. Links are followed, so a link to a regular file passes.
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
    if (type != std::filesystem::file_type::regular) {
        const char* kind = fileKind(type);
        return failure("There is no file at\n\n" + path + (kind ? std::string(": ") + kind : std::string()));
    }

    // Declared ahead of the reader because the callback writes to it by reference. Each report
    // overwrites the one before, so the last error is what the host sees.
    std::string errorText;
    QuorvistaLib::Callbacks callbacks;
    callbacks.error = [&errorText](QuorvistaLib::ErrorCode, const std::string& text) { errorText = text; };
    const QuorvistaLib::LensReader reader(std::make_unique<QuorvistaLib::LensReaderImpl>(path, callbacks));
    const QuorvistaLib::LensReaderImpl& impl = *reader.impl();
    if (!impl.loaded()) return failure(errorText.empty() ? "Failed to read QVS:\n\n" + path : errorText);
    const int count = impl.shotCount();
    // The clamp below needs at least one shot, otherwise count - 1 would be negative.
    if (count < 1) return failure("This scene contains no shots.");

    // The index setShotRange will show; the control changes only once the lens is known to be usable.
    const int index = shot < 0 ? 0 : shot > count - 1 ? count - 1 : shot;
    const ShotLens info = reader.shot(index, LensSource::Solved);
    // Both ends count, so frames 1001 to 1100 make 100. Widening before the subtraction keeps
    // extreme frame numbers from overflowing int.
    const int64_t frames = int64_t(info.lastFrame) - info.firstFrame + 1;
    // A range whose last frame lies before its first gives 0 or less and is read as one unkeyed
    // lens.
    const bool perFrame = info.animated && frames >= 1;
    if (perFrame && frames > kMaxKeyedFrames)
        return failure("This shot has too many frames to key its lens (" + std::to_string(frames) + ").");
    // The frame limit above makes the narrowing to int lossless, and the result is at least 1,
    // which lets the writers read lenses[0].
    const int keyed = perFrame ? int(frames) : 1;
    std::vector<LensDistortion> lenses =
        impl.lensOverFrames(index, info.firstFrame, keyed, LensSource::Solved);
    // A shot without a camera has no lens: every frame takes the neutral one.
    lenses.resize(keyed);
    bool usable = std::isfinite(info.geometry.pixelAspect);
    // One NaN or infinity in a single frame's squeeze or coefficients refuses the whole shot.
    for (const LensDistortion& lens : lenses) usable &= finiteLens(lens);
    if (!usable) return failure("This scene's lens holds a value that is not a finite number.");

    controls.setShotRange(count, index);
    writeShot(controls, info, lenses);
    return {true, index, {}};
}

}  // namespace QvOfx
