/*
 * Validates the inputs of a tracking run and returns the first fault as text, or an empty string.
 * The object tree is checked first, each parent before its children, and the camera is checked
 * frame by frame only when the whole tree passes. The checks only read, so they leave the settings
 * as they were.
 */
#include "Mave/Main/hierarchy/JeoTrackSettings.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"

namespace {

constexpr int kPath = 6, kRest = 67, kLower = 68, kUpper = 74, kLockValues = 80, kOverscan = 110,
              kCareful = 111, kCarefulWidth = 112;

std::string Field(int field) { return " (field " + std::to_string(field) + ")"; }

std::string ElementFault(QvoI& app, const JeoElement& e, int start) {
    const std::string object = "object " + std::to_string(e.object) + ": ";
    // Finiteness is tested before the order of the limits, because a comparison with NaN is false
    // and would let it through. Equal limits pass, and the minimiser handles such a range of zero
    // width.
    for (int i = 0; i < 6; ++i) {
        const std::string dof = "DOF " + std::to_string(i);
        if (!std::isfinite(e.lower[i]))
            return object + "the lower limit of " + dof + Field(kLower + i) + " is not finite";
        if (!std::isfinite(e.upper[i]))
            return object + "the upper limit of " + dof + Field(kUpper + i) + " is not finite";
        if (e.lower[i] > e.upper[i])
            return object + "the lower limit of " + dof + Field(kLower + i) + " lies above its upper limit" +
                   Field(kUpper + i);
    }
    // Runs to 6 inclusive, since there is one lock channel more than there are DOFs with limits.
    // Each key of a channel is tested, whatever frames the run covers.
    for (int i = 0; i <= 6; ++i) {
        const KeyAccessor channel(1, app.GetScene(), 3, e.object, kLockValues + i);
        for (int k = 0; k < channel.keyCount; ++k)
            if (!std::isfinite(channel.keys[k].v[0]))
                return object + "the lock value of DOF " + std::to_string(i) + Field(kLockValues + i) +
                       " at frame " + std::to_string(channel.keys[k].frame) + " is not finite";
    }
    if (!IsFiniteTransform(app.GetObjTrans(e.object, start)))
        return object + "its keyed pose at frame " + std::to_string(start) + Field(kPath) + " is not finite";
    if (!IsFiniteTransform(e.rest)) return object + "its rest transform" + Field(kRest) + " is not finite";
    if (!std::isfinite(app.GetD(3, e.object, kOverscan)))
        return object + "its overscan" + Field(kOverscan) + " is not finite";
    const double width = app.GetD(3, e.object, kCarefulWidth);
    // The width matters only while careful mode is on, so a bad width is ignored when the mode is
    // 0.
    if (app.GetI(3, e.object, kCareful) != 0 && !(std::isfinite(width) && width >= 0))
        return object + "its careful filter width" + Field(kCarefulWidth) + " is not a finite width";
    // Recursion stops at the first faulty descendant, so its message is passed up unchanged.
    for (const auto& child : e.children) {
        std::string fault = ElementFault(app, *child, start);
        if (!fault.empty()) return fault;
    }
    return {};
}

}  // namespace

std::string JeoTrackSettingsFault(QvoI& app, const JeoElement& root, int start, int first, int last) {
    std::string fault = ElementFault(app, root, start);
    if (!fault.empty()) return fault;
    const std::string camera = "camera " + std::to_string(root.camera) + ": ";
    // The wide counter lets the loop end even when the last frame is the largest int, where an int
    // would overflow. The minimum and maximum accept backward runs: first 50 and last 40 check
    // frames 40 to 50.
    for (long long at = std::min(first, last); at <= std::max(first, last); ++at) {
        const int f = int(at);
        double fov = 0;
        app.GetObjFOV(root.camera, f, fov);
        // The angle is in radians and both ends are excluded. As fov starts at 0, a lookup that
        // leaves it unwritten is reported as a fault.
        if (!(std::isfinite(fov) && fov > 0 && fov < M_PI))
            return camera + "its field of view at frame " + std::to_string(f) +
                   " is not an angle from 0 to 180 degrees";
        if (!IsFiniteTransform(app.GetObjTrans(root.camera, f)))
            return camera + "its path at frame " + std::to_string(f) + Field(kPath) + " is not finite";
    }
    return {};
}
