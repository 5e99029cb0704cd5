/*
 * Builds a flat list of plain records, one per parameter or group, in page order. make fills in
 * the texts, ranged adds defaults and limits, and still turns animation off; each takes a record
 * or texts and returns a new record, so they nest. The coefficient helpers are presets over these,
 * and params() strings everything together. A group's record comes before its members, which point
 * back to it by name through parent. The lens-model tables are matched by position, so their order
 * matters as much as their contents.
 */
#pragma once
// The effect's parameter page as hosts and projects see it, written out independently of the effect's
// own tables.

#include <string>
#include <vector>

namespace expected {

// The member defaults describe a record with nothing numeric stated, so one built by make alone
// has no range, no display range and no options.
struct Param {
    std::string name;
    std::string type;  // OpenFX parameter type
    std::string label;
    std::string parent;
    std::string hint;
    // One entry per dimension, so a 2D kind has two. For a choice it is the zero-based option
    // index; it stays empty for strings, buttons and groups.
    std::vector<double> defaults;  // numeric kinds
    // minimum and maximum mean something only when this is set, since 0 is also a real limit.
    // hasDisplay does the same for the display pair.
    bool hasRange = false;
    double minimum = 0, maximum = 0;
    bool hasDisplay = false;
    double displayMinimum = 0, displayMaximum = 0;
    int digits = 0;                    // 0: not checked
    double increment = 0;              // 0: not checked
    bool animates = true;              // value kinds only
    std::vector<std::string> options;  // choice labels
};

// The order is type, then name, then label. All are C strings, so the compiler won't catch a swap,
// and none may be null because each is copied into a std::string.
inline Param make(const char* type, const char* name, const char* label, const char* parent = "",
                  const char* hint = "") {
    Param p;
    p.type = type;
    p.name = name;
    p.label = label;
    p.parent = parent;
    p.hint = hint;
    return p;
}

// Works on its own copy and returns it. One pair of limits serves every dimension, while defaults
// carries one value for each. Leaving out digits or increment leaves them at 0, which means they
// are not checked.
inline Param ranged(Param p, std::vector<double> defaults, double minimum, double maximum,
                    double displayMinimum, double displayMaximum, int digits = 0, double increment = 0) {
    p.defaults = std::move(defaults);
    p.hasRange = true;
    p.minimum = minimum;
    p.maximum = maximum;
    p.hasDisplay = true;
    p.displayMinimum = displayMinimum;
    p.displayMaximum = displayMaximum;
    p.digits = digits;
    p.increment = increment;
    return p;
}

// Wraps a finished record and changes nothing else, so it can go around make, ranged or
// coefficient alike.
inline Param still(Param p) {
    p.animates = false;
    return p;
}

// The common form of a lens coefficient: one double with six digits and a step of 0.001. It
// animates unless the caller wraps it in still.
inline Param coefficient(const std::string& name, const std::string& label, const char* group, double def,
                         double minimum, double maximum, double displayMinimum, double displayMaximum,
                         const char* hint = "") {
    return ranged(make("OfxParamTypeDouble", name.c_str(), label.c_str(), group, hint), {def}, minimum,
                  maximum, displayMinimum, displayMaximum, 6, 0.001);
}

// A term that has no effect at its default of 0. The hard limits of 25 either way are far wider
// than the display range of -1 to 1, so larger values can still be typed.
inline Param plain(const std::string& name, const std::string& label, const char* group) {
    return coefficient(name, label, group, 0, -25, 25, -1, 1);
}

// A multiplier, neutral at 1. The lower limit of 0.1 keeps it away from zero and from negative
// values.
inline Param scale(const std::string& name, const std::string& label, const char* group) {
    return coefficient(name, label, group, 1, 0.1, 10, 0.5, 1.5);
}

// 0.2618 radians is about 15 degrees (15 x pi / 180 = 0.2618). The display range equals the hard
// range, and unlike the other coefficient presets this one does not animate.
inline Param rotation(const std::string& name, const std::string& label, const char* group) {
    return still(coefficient(name, label, group, 0, -0.2618, 0.2618, -0.2618, 0.2618, "In radians."));
}

// Has no parent, so groups sit at the top level. animates keeps its default here and carries no
// meaning.
inline Param group(const char* name, const char* label) { return make("OfxParamTypeGroup", name, label); }

// The position is the option index that lensModel stores, and entry i here goes with entry i of
// kModelGroups. A new model needs an entry at the same place in both.
inline const std::vector<std::string> kModelLabels = {
    "Classic",
    "Radial + Squash",
    "Radial 4th-order",
    "Std. Radial 4th-order",
    "Anamorphic, Merged 6th-order",
    "Std. Anamorphic, Merged 6th-order",
    "Anamorphic 6th-order",
    "Std. Anamorphic 6th-order",
    "Fisheye, Stereographic",
    "Fisheye, Equidistant",
    "Fisheye, Equisolid",
    "Fisheye, Orthographic",
};

// The coefficient group each lens-model option shows.
inline const std::vector<std::string> kModelGroups = {
    "classicCoefficients",     "radialSquashCoefficients",      "radial4Coefficients",
    "radial4Coefficients",     "anamorphic6MergedCoefficients", "anamorphic6MergedCoefficients",
    "anamorphic6Coefficients", "anamorphic6Coefficients",       "fisheyeCoefficients",
    "fisheyeCoefficients",     "fisheyeCoefficients",           "fisheyeCoefficients",
};

// The distinct groups of kModelGroups, each listed once and in page order: twelve options share
// six groups. The geometry group is left out because it does not depend on the model.
inline const std::vector<std::string> kCoefficientGroups = {
    "classicCoefficients",           "radialSquashCoefficients", "radial4Coefficients",
    "anamorphic6MergedCoefficients", "anamorphic6Coefficients",  "fisheyeCoefficients",
};

// Returns a new list on each call, so a caller may change its copy freely.
inline std::vector<Param> params() {
    std::vector<Param> out;
    Param scene =
        still(make("OfxParamTypeString", "sceneFile", "Quorvista Scene", "",
                   "Path of a Quorvista .qvs scene to read the solved lens of its first shot into the "
                   "controls below, replacing whatever they hold. An animated lens is keyed across the "
                   "frames of the shot, using the scene's own frame numbers. Everything stays editable "
                   "afterwards, and clearing this leaves the values alone."));
    out.push_back(scene);
    out.push_back(make("OfxParamTypePushButton", "browseScene", "Browse...", "",
                       "Choose the Quorvista .qvs scene to read the lens from."));
    // Shots are numbered from one, so the default and both lower limits are 1. The slider stops at
    // 10 while typed values may reach 9999.
    out.push_back(
        still(ranged(make("OfxParamTypeInteger", "shot", "Shot", "",
                          "Which shot of the scene above to read the lens from, numbered from one. "
                          "Re-reads the lens when changed, and is limited to the shots the chosen scene "
                          "holds \u2014 disabled when it holds only one, or when no scene is chosen."),
                     {1}, 1, 9999, 1, 10)));
    Param model =
        still(make("OfxParamTypeChoice", "lensModel", "Lens Model", "",
                   "Distortion model to apply. Only the coefficients this model uses are shown; the "
                   "others keep their values."));
    // Index 3 is "Std. Radial 4th-order", and entry 3 of kModelGroups is radial4Coefficients, so
    // that is the group shown by default.
    model.defaults = {3};
    model.options = kModelLabels;
    out.push_back(model);
    Param workflow = still(make("OfxParamTypeChoice", "workflow", "Workflow", "",
                                "Match the lens workflow run in Quorvista. Undistorted 1 removes distortion "
                                "at the original size, as for "
                                "Undistorted(1). For Redistorted(2), Undistorted 2 removes distortion into a "
                                "larger undistorted plate, and "
                                "Redistorted 2 re-applies it to a render of that plate. Zero-pass is for a "
                                "lens taken straight from the "
                                "solver, with no lens workflow run: it removes or applies distortion over an "
                                "undistorted plate of any "
                                "size, typically enlarged to hold the overscan."));
    // Index 0 is "Undistorted 2". The options are not in the order in which the hint explains
    // them.
    workflow.defaults = {0};
    workflow.options = {"Undistorted 2", "Redistorted 2", "Undistorted 1", "Zero-pass (undistort)",
                        "Zero-pass (redistort)"};
    out.push_back(workflow);
    Param filter = still(
        make("OfxParamTypeChoice", "filter", "Filter", "", "Reconstruction filter used when resampling."));
    // Counted from zero, so 2 is "Lanczos-2".
    filter.defaults = {2};
    filter.options = {"Nearest", "Bilinear", "Lanczos-2", "Lanczos-3", "Mitchell-Netravali"};
    out.push_back(filter);
    // Not wrapped in still, so the centre can be keyed. The limits of -2 to 2 hold for both
    // coordinates.
    out.push_back(
        ranged(make("OfxParamTypeDouble2D", "lensCentre", "Lens Centre", "",
                    "Optical centre of the lens, in Quorvista UV coordinates: the image is -1 to +1 "
                    "vertically and -aspect to +aspect horizontally, measured from the centre of the "
                    "frame."),
               {0, 0}, -2, 2, -1, 1, 6, 0.001));
    out.push_back(group("geometry", "Image Geometry"));
    // The minimum has to be 0 because zero is a meaningful value here, as in the two sizes that
    // follow, and not an empty image.
    out.push_back(still(ranged(make("OfxParamTypeInteger2D", "distortedSize", "Distorted Size", "geometry",
                                    "Size of the as-shot plate. Zero takes it from the input."),
                               {0, 0}, 0, 65536, 0, 65536)));
    out.push_back(
        still(ranged(make("OfxParamTypeInteger2D", "undistortedSize", "Undistorted Size", "geometry",
                          "Size of the undistorted plate, which workflow 2 makes larger than the "
                          "distorted one. Zero takes it from the input."),
                     {0, 0}, 0, 65536, 0, 65536)));
    // Zero falls back to the distorted size, which itself falls back to the input when zero.
    out.push_back(
        still(ranged(make("OfxParamTypeInteger2D", "paddedSize", "Padded Size", "geometry",
                          "Working size workflow 1 undistorts through before delivering the original "
                          "size. Zero means the same as the distorted size. Ignored by the workflow 2 "
                          "modes."),
                     {0, 0}, 0, 65536, 0, 65536)));
    // The lower limit stays above zero, as it does for the squeeze below, because a ratio of zero
    // would describe no usable pixel shape.
    out.push_back(still(ranged(make("OfxParamTypeDouble", "pixelAspect", "Pixel Aspect", "geometry",
                                    "Pixel aspect ratio of the footage, which is not the same thing as the "
                                    "anamorphic squeeze of the lens."),
                               {1}, 0.1, 10, 0.1, 2, 4, 0.001)));
    out.push_back(
        still(ranged(make("OfxParamTypeDouble", "anamorphicSqueeze", "Anamorphic Squeeze", "geometry",
                          "Squeeze of the taking lens. This applies to every model, not just the "
                          "anamorphic ones: it does not itself distort, but the distortion is evaluated "
                          "in squeezed space."),
                     {1}, 0.01, 100, 0.01, 2, 4, 0.001)));
    // The one geometry value that animates. Its range also includes 0, unlike the two ratios
    // before it.
    out.push_back(
        ranged(make("OfxParamTypeDouble", "zoomFactor", "Zoom Factor", "geometry",
                    "Extra scaling applied while undistorting, used by workflow 1 to keep the corrected "
                    "image inside the delivered frame. Ignored by the workflow 2 modes."),
               {1}, 0, 10, 0, 2, 4, 0.001));

    // Each block below points g at its own group before adding anything; members added before that
    // would land under the previous group.
    const char* g = "classicCoefficients";
    out.push_back(group(g, "Classic"));
    // Limited to 20 either way instead of 25, which is why these three terms do not use plain.
    out.push_back(coefficient("classicQuadratic", "Distortion", g, 0, -20, 20, -1, 1,
                              "Shown as Distortion x1000 in Quorvista."));
    out.push_back(coefficient("classicCubic", "Cubic", g, 0, -20, 20, -1, 1));
    out.push_back(coefficient("classicQuartic", "Quartic", g, 0, -20, 20, -1, 1));
    Param eccentricity = coefficient("classicEccentricity", "Eccentricity", g, 1, -10, 10, 0, 2,
                                     "Squared form, so it may be negative.");
    // coefficient sets six digits, so this is lowered to four before push_back copies the record.
    eccentricity.digits = 4;
    out.push_back(eccentricity);
    out.push_back(scale("classicVScale", "Vertical Scale", g));

    g = "radialSquashCoefficients";
    out.push_back(group(g, "Radial + Squash"));
    out.push_back(plain("modC2", "MOD C2", g));
    out.push_back(plain("modC3", "MOD C3", g));
    out.push_back(plain("modC4", "MOD C4", g));
    // Same default and limits as classicEccentricity, but it keeps the six digits.
    out.push_back(coefficient("modEccentricity", "MOD ECC", g, 1, -10, 10, 0, 2));
    out.push_back(scale("modVScale", "MOD VSCL", g));

    g = "radial4Coefficients";
    out.push_back(group(g, "Radial 4th-order"));
    // Each term gives both name and label: "C2" becomes r4C2 and "R4 C2". The std::string is
    // needed because two C strings cannot be added.
    for (const char* term : {"C2", "U2", "V2", "C4", "U4", "V4"})
        out.push_back(plain(std::string("r4") + term, std::string("R4 ") + term, g));

    // Nine suffixes used by three loops: once for the merged group and twice for the next one, for
    // X and for Y.
    const char* const kTerms[] = {"02", "22", "04", "24", "44", "06", "26", "46", "66"};
    g = "anamorphic6MergedCoefficients";
    out.push_back(group(g, "Anamorphic 6th-order, Merged"));
    // The name has no space and the label has one: "02" gives a6mC02 and "A6M C02".
    for (const char* t : kTerms) out.push_back(plain(std::string("a6mC") + t, std::string("A6M C") + t, g));
    out.push_back(scale("a6mHScale", "A6M HSCL", g));
    out.push_back(scale("a6mVScale", "A6M VSCL", g));
    out.push_back(rotation("a6mRotation", "A6M ROT", g));

    g = "anamorphic6Coefficients";
    out.push_back(group(g, "Anamorphic 6th-order"));
    // All nine X terms come before the nine Y terms, not in pairs. With two scales and a rotation
    // the group has 21 members.
    for (const char* t : kTerms) out.push_back(plain(std::string("a6CX") + t, std::string("A6 CX") + t, g));
    for (const char* t : kTerms) out.push_back(plain(std::string("a6CY") + t, std::string("A6 CY") + t, g));
    out.push_back(scale("a6HScale", "A6 HSCL", g));
    out.push_back(scale("a6VScale", "A6 VSCL", g));
    out.push_back(rotation("a6Rotation", "A6 ROT", g));

    g = "fisheyeCoefficients";
    out.push_back(group(g, "Fisheye"));
    out.push_back(plain("fishC2", "FISH C2", g));
    out.push_back(plain("fishC4", "FISH C4", g));
    out.push_back(plain("fishC6", "FISH C6", g));
    out.push_back(plain("fishC8", "FISH C8", g));
    // Not built with scale because its limits differ: 0 to 20 instead of 0.1 to 10, so zero is
    // allowed here.
    out.push_back(coefficient("fishScale", "FISH Scale", g, 1, 0, 20, 0.5, 1.5));
    // The display range equals the hard range, so the slider reaches every permitted value.
    out.push_back(coefficient("fishAngleFactor", "FISH Angle Factor", g, 1, 0, 2, 0, 2));
    return out;
}

}  // namespace expected
