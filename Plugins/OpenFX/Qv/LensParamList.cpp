/*
 * Builds the ordered list of parameter specifications that describes the effect's controls to the
 * host. Small helpers each take a spec by value, set their own fields and return it, so they can
 * be nested around spec in one expression. addFixed appends the controls common to all models,
 * then buildLensParamSpecs adds one closed group for each coefficient set. Callers reach the list
 * through lensParamSpecs, which builds it once.
 */
#include "Plugins/OpenFX/Qv/LensParamList.h"

#include "Plugins/OpenFX/Qv/LensChoices.h"
#include "Plugins/OpenFX/Qv/LensCoefficients.h"

namespace QvOfx {
namespace {

using OfxAdapter::ParamKind;
using OfxAdapter::ParamSpec;

// Indexed by the value of CoefficientSet, so the order must follow that enum. A label missing at
// the end would still compile and leave a null pointer.
const char* const kGroupLabels[kCoefficientSetCount] = {
    "Classic", "Radial + Squash", "Radial 4th-order", "Anamorphic 6th-order, Merged", "Anamorphic 6th-order",
    "Fisheye",
};

ParamSpec spec(ParamKind kind, const char* name, const char* label, const char* hint = "",
               const char* parent = "") {
    ParamSpec s;
    s.kind = kind;
    s.name = name;
    s.label = label;
    s.hint = hint;
    s.parent = parent;
    return s;
}

// Both components get the same default, which suits one- and two-component parameters alike. The
// minimum and maximum limit the value itself, the display pair only the slider.
ParamSpec ranged(ParamSpec s, double defaultValue, double minimum, double maximum, double displayMinimum,
                 double displayMaximum) {
    s.defaultValue = {defaultValue, defaultValue};
    s.minimum = minimum;
    s.maximum = maximum;
    s.hasDisplayRange = true;
    s.displayMinimum = displayMinimum;
    s.displayMaximum = displayMaximum;
    return s;
}

// The step stays 0.001 whatever the number of digits, so finer values have to be typed.
ParamSpec precise(ParamSpec s, int digits) {
    s.digits = digits;
    s.increment = 0.001;
    return s;
}

// For parameters that must hold one value over the whole shot. Those that read samples per frame,
// such as the lens centre and the zoom, are left unwrapped.
ParamSpec fixed(ParamSpec s) {
    s.animates = false;
    return s;
}

// The row count is deduced from the array, so the option list follows the table. defaultIndex is a
// row position, not an enum value.
template <class Value, size_t N>
ParamSpec choice(const char* name, const char* label, const char* hint, const ChoiceRow<Value> (&rows)[N],
                 int defaultIndex) {
    ParamSpec s = fixed(spec(ParamKind::Choice, name, label, hint));
    s.options = choiceOptions(rows);
    s.defaultValue.x = defaultIndex;
    return s;
}

// The minimum of 0 is a meaningful setting, "not set", which LensControls::read resolves when the
// set-up is taken. The sizes belong to the "geometry" group and cannot be keyed.
ParamSpec size(const char* name, const char* label, const char* hint) {
    return fixed(ranged(spec(ParamKind::Int2D, name, label, hint, "geometry"), 0, 0, 65536, 0, 65536));
}

void addFixed(std::vector<ParamSpec>& out) {
    out.push_back(
        fixed(spec(ParamKind::String, "sceneFile", "Quorvista Scene",
                   "Path of a Quorvista .qvs scene to read the solved lens of its first shot into the "
                   "controls below, replacing whatever they hold. An animated lens is keyed across the "
                   "frames of the shot, using the scene's own frame numbers. Everything stays editable "
                   "afterwards, and clearing this leaves the values alone.")));
    out.push_back(spec(ParamKind::PushButton, "browseScene", "Browse...",
                       "Choose the Quorvista .qvs scene to read the lens from."));
    // 9999 is only the described limit; setShotRange narrows it to the scene's real count at run
    // time. Numbering starts at 1, so 3 here is index 2 in the code.
    out.push_back(
        fixed(ranged(spec(ParamKind::Int, "shot", "Shot",
                          "Which shot of the scene above to read the lens from, numbered from one. "
                          "Re-reads the lens when changed, and is limited to the shots the chosen scene "
                          "holds \u2014 disabled when it holds only one, or when no scene is chosen."),
                     1, 1, 9999, 1, 10)));
    // The default is row 3 of kLensModels, so inserting a row above it would silently change the
    // model new instances start with.
    out.push_back(
        choice("lensModel", "Lens Model",
               "Distortion model to apply. Only the coefficients this model uses are shown; the others "
               "keep their values.",
               kLensModels, 3));
    out.push_back(choice("workflow", "Workflow",
                         "Match the lens workflow run in Quorvista. Undistorted 1 removes distortion at the "
                         "original size, as for "
                         "Undistorted(1). For Redistorted(2), Undistorted 2 removes distortion into a larger "
                         "undistorted plate, and "
                         "Redistorted 2 re-applies it to a render of that plate. Zero-pass is for a lens "
                         "taken straight from the "
                         "solver, with no lens workflow run: it removes or applies distortion over an "
                         "undistorted plate of any "
                         "size, typically enlarged to hold the overscan.",
                         kLensWorkflows, 0));
    out.push_back(choice("filter", "Filter", "Reconstruction filter used when resampling.", kLensFilters, 2));
    // Left keyable, since an animated lens can move its centre and read samples it at each frame.
    // The single range covers both axes.
    out.push_back(
        precise(ranged(spec(ParamKind::Double2D, "lensCentre", "Lens Centre",
                            "Optical centre of the lens, in Quorvista UV coordinates: the image is -1 to "
                            "+1 vertically and -aspect to +aspect horizontally, measured from the centre "
                            "of the frame."),
                       0, -2, 2, -1, 1),
                6));
    ParamSpec geometry = spec(ParamKind::Group, "geometry", "Image Geometry");
    geometry.groupOpen = false;
    // The group goes into the list ahead of the parameters that name it as their parent.
    out.push_back(geometry);
    out.push_back(
        size("distortedSize", "Distorted Size", "Size of the as-shot plate. Zero takes it from the input."));
    out.push_back(
        size("undistortedSize", "Undistorted Size",
             "Size of the undistorted plate, which workflow 2 makes larger than the distorted one. Zero "
             "takes it from the input."));
    // Unlike the two plate sizes, a zero here survives read and is only scaled.
    out.push_back(
        size("paddedSize", "Padded Size",
             "Working size workflow 1 undistorts through before delivering the original size. Zero means "
             "the same as the distorted size. Ignored by the workflow 2 modes."));
    // The lower limit is above 0, so the aspect cannot become zero through this control.
    out.push_back(
        fixed(precise(ranged(spec(ParamKind::Double, "pixelAspect", "Pixel Aspect",
                                  "Pixel aspect ratio of the footage, which is not the same thing as the "
                                  "anamorphic squeeze of the lens.",
                                  "geometry"),
                             1, 0.1, 10, 0.1, 2),
                      4)));
    out.push_back(
        fixed(precise(ranged(spec(ParamKind::Double, "anamorphicSqueeze", "Anamorphic Squeeze",
                                  "Squeeze of the taking lens. This applies to every model, not just the "
                                  "anamorphic ones: it does not itself distort, but the distortion is "
                                  "evaluated in squeezed space.",
                                  "geometry"),
                             1, 0.01, 100, 0.01, 2),
                      4)));
    // Keyable, unlike the other geometry values. With "Undistorted 1" a value other than 1 is
    // enough to make the effect warp, even when the lens itself has no distortion.
    out.push_back(
        precise(ranged(spec(ParamKind::Double, "zoomFactor", "Zoom Factor",
                            "Extra scaling applied while undistorting, used by workflow 1 to keep the "
                            "corrected image inside the delivered frame. Ignored by the workflow 2 modes.",
                            "geometry"),
                       1, 0, 10, 0, 2),
                4));
}

}  // namespace

std::vector<ParamSpec> buildLensParamSpecs() {
    std::vector<ParamSpec> out;
    addFixed(out);
    for (int s = 0; s < kCoefficientSetCount; ++s) {
        const CoefficientSet set = CoefficientSet(s);
        // The group's name has to equal the parent stored in its coefficients' specs; both
        // visibility and nesting depend on that match.
        ParamSpec group = spec(ParamKind::Group, coefficientGroupName(set), kGroupLabels[s]);
        group.groupOpen = false;
        out.push_back(group);
        // Page order within a set is kept. at throws if a set is absent from the table instead of
        // quietly adding an empty one.
        for (const Coefficient& c : allCoefficients().at(set)) out.push_back(c.spec);
    }
    return out;
}

const std::vector<ParamSpec>& lensParamSpecs() {
    // A function-local static is initialised once even when several threads arrive together. The
    // factory and each instance share this list, so the reference stays valid and hiding a group
    // works on the names that were described.
    static const std::vector<ParamSpec> specs = buildLensParamSpecs();
    return specs;
}

}  // namespace QvOfx
