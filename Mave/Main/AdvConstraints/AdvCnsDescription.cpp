/*
 * Checks that a constraint row has the members and children its kind asks for, and composes the
 * row's status text. The set-up check goes from tracker count to trackers to child count to
 * children and stops at the first failure, so one call adds at most one message. Limits and rules
 * come from virtual methods, and the defaults here serve kinds that leave them alone. For the
 * status text, the stored solve code selects how the result vectors are worded.
 */
#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"

#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/UIFixer.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/solver/LeafPhase.h"

namespace {

constexpr int kNoUpperLimit = 1000000;
constexpr int kTrackerName = 0;
// One bit per axis, so a lock value passes only when all three low bits are set.
constexpr int kAllAxesLocked = 7;
constexpr int kSceneAxes = 4;
// Degrees in one radian, 180/π.
constexpr double kDegrees = 57.29577951308232;

// The count test of a member or child list: appends the message of a count outside min to max and
// returns 0, else 1. texts: or more, none allowed, exactly, range.
int CountOK(int n, int min, int max, const char* name, const char* const texts[4], RString& messages) {
    if (n >= min && n <= max) return 1;
    // The order of these cases matters: limits of 0 to 0 also have min equal to max, and must be
    // caught first to read as none allowed rather than exactly 0. Limits 3 to 3 give the exact
    // text, 2 to 5 the range text.
    if (max >= kNoUpperLimit)
        messages.SPrintfMore(texts[0], name, min);
    else if (max == 0)
        messages.SPrintfMore(texts[1], name);
    else if (min == max)
        messages.SPrintfMore(texts[2], name, min);
    else
        messages.SPrintfMore(texts[3], name, min, max);
    return 0;
}

// CountOK picks an entry by position and passes arguments to suit it, so the placeholders must
// stay as they are: name and minimum for the first and third, name alone for the second, name and
// both limits for the last.
const char* const kTrackerCountTexts[4] = {
    "%s: Should be %d or more trackers. ", "%s: Should not be any trackers on this constraint. ",
    "%s: Should be exactly %d trackers. ", "%s: Should be %d to %d trackers. "};
const char* const kChildCountTexts[4] = {
    "%s: Should be %d or more child constraints. ", "%s: Should not be any child constraints. ",
    "%s: Should be exactly %d child constraints. ", "%s: Should be %d to %d child constraints. "};

// The member tests of one tracker t at position j of n; 1 when they pass.
int MemberOK(const AdvCnsDescription& d, Phase* phase, TkInt t, int j, int n, const char* name,
             RString& messages) {
    // The index must be tested before anything below uses it as a tracker row. Messages number
    // members from 1, hence j + 1.
    if (t < 0) {
        messages.SPrintfMore("%s: Member %d names no tracker, change or remove it. ", name, j + 1);
        return 0;
    }
    RString tracker;
    phase->owner->GetRS(tracker, kAdvCnsTrackerRoot, t, kTrackerName);
    if (phase->IsZWT(t)) {
        messages.SPrintfMore("%s: %s is a zero-weighted tracker (ZWT), change or remove it. ", name,
                             tracker.Text());
        return 0;
    }
    const int rule = d.ShouldBeFar(j, n);
    // A solved tracker is judged by what the solve made of it, an unsolved one by what is
    // requested for it.
    const bool far = phase->GetTrackerIsSolved(t) ? phase->GetTrackerGotFar(t) != 0 : phase->GetTrackerWantFar(t) != 0;
    if (rule == -2) {
        messages.SPrintfMore("%s: undefined ShouldBeFar code. ", name);
        return 0;
    }
    // Only rules 0 and 1 restrict the tracker; another value, such as -1, lets both near and far
    // ones through.
    if (far && rule == 0) {
        messages.SPrintfMore("%s: Non-far trackers required, but %s is Far. ", name, tracker.Text());
        return 0;
    }
    if (!far && rule == 1) {
        messages.SPrintfMore("%s: Far trackers expected, but %s is not Far. ", name, tracker.Text());
        return 0;
    }
    // A partly locked tracker matters only when it is pegged and the phase wants constraints. A
    // lock value of 3 then fails, since 3 & 7 is 3, while 7 passes; higher bits are masked off and
    // have no effect.
    if (phase->GetTrackerIsPegged(t) && phase->GetWantConstraints() &&
        (phase->GetTrackerAxisLock(t) & kAllAxesLocked) != kAllAxesLocked) {
        messages.SPrintfMore("%s: Only some axes of %s are pegged. Peg all or none for constraints. ", name,
                             tracker.Text());
        return 0;
    }
    return 1;
}

// The child tests of child j of m; 1 when they pass.
int ChildOK(const AdvCnsDescription& d, const QvoI& scene, int c, int j, int m, const char* name,
            RString& messages) {
    if (c < 0) {
        messages.SPrintfMore("%s: Child constraint %d names no constraint, change or remove it. ", name, j + 1);
        return 0;
    }
    RString child, kind;
    scene.GetRS(child, kAdvCnsRoot, c, kAdvCnsName);
    scene.GetRS(kind, kAdvCnsRoot, c, kAdvCnsKind);
    const AdvCnsDescription* description = FindAdvCnsDescription(kind.Text(), AdvCnsRegistry());
    // An unregistered kind is folded into -1, so it gets the same message as a kind whose own
    // result type is -1.
    const int type = description ? description->ResultType() : -1;
    if (type == -1) {
        messages.SPrintfMore("%s: Child constraint %s has missing return value type function. ", name,
                             child.Text());
        return 0;
    }
    if (d.IsChildResultTypeOK(type, j, m) == 0) {
        messages.SPrintfMore("%s: Child constraint %s has the wrong type. ", name, child.Text());
        return 0;
    }
    return 1;
}

Vector ReadResult(const QvoI& scene, int row, int i) {
    Vector v{0, 0, 0};
    ReadDatum(&scene, kAdvCnsRoot, row, kAdvCnsResult0 + i, &v, sizeof v);
    return v;
}

// A plain result vector in the scene's display axes.
Vector DisplayAxes(const Vector& v, int setting) {
    // Setting 2 swaps y and z, so (1, 2, 3) is shown as (1, 3, 2). Setting 1 also negates the old
    // y, giving (1, 3, -2).
    if (setting == 2) return {v.x, v.z, v.y};
    if (setting == 1) return {v.x, v.z, -v.y};
    return v;
}

// The shape lines of result types 7 and 8: position, rotation and size.
void AppendShape(const QvoI& scene, int code, const Vector* r, int setting, RString& text) {
    // Here r holds the raw result vectors: position, orientation angles, size, and for type 8 the
    // two height ends in r[3].x and r[3].y. They must not go through DisplayAxes first, because
    // the fixer below converts position and rotation together.
    double m[9];
    AdvCnsOrientation(r[1], m);
    Transform pose{{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}, {r[0].x, r[0].y, r[0].z}};
    UIFixer fixer(0);
    fixer.axes = scene.GetAxes(&fixer.toForm, &fixer.fromForm, -1);
    Vector p{0, 0, 0}, a{0, 0, 0};
    // The angles come back in radians and are printed in the order y, x, z.
    fixer.ToUIForm(pose, &p, &a);
    // Adding 0 turns a negative zero into a plain one for the text.
    const Vector deg{a.y * kDegrees + 0.0, a.x * kDegrees + 0.0, a.z * kDegrees + 0.0};
    const char* head = "";
    // Zero sizes tell the shapes apart: (2, 3, 4) is a box, (2, 3, 0) a rectangle and (2, 0, 0) a
    // mesh with uniform size 2. The size lines below repeat these tests, so the two chains must
    // change together or the heading and the size will disagree.
    if (code == 7)
        head = r[2].z != 0 ? "Box" : r[2].y != 0 ? "Rectangle" : "Mesh";
    else
        head = r[3].x == 0 && r[3].y == 0 ? "Circle" : "Cylinder";
    text.SPrintfMore("%s, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\r", head, p.x, p.y, p.z, deg.x, deg.y,
                     deg.z);
    const Vector& s = r[2];
    if (code == 7 && s.z != 0) {
        // A size has no direction, so both nonzero settings just swap y and z, without the sign
        // change DisplayAxes makes for setting 1.
        const Vector shown = setting == 0 ? s : Vector{s.x, s.z, s.y};
        text.SPrintfMore("size (%lg,%lg,%lg)", shown.x, shown.y, shown.z);
    } else if (code == 7 && s.y != 0) {
        text.SPrintfMore("size (%lg,%lg)", s.x, s.y);
    } else if (code == 7) {
        text.SPrintfMore("uniform size %lg", s.x);
    } else if (r[3].x == 0 && r[3].y == 0) {
        text.SPrintfMore("radius %lg", s.x);
    } else {
        // The height is the distance between the two ends: -1 and 4 give 5.
        text.SPrintfMore("radius/height (%lg,%lg)", s.x, r[3].y - r[3].x);
    }
}

// The result line of a row's solve code.
void AppendResult(const QvoI& scene, int code, const Vector* stored, RString& text) {
    const int setting = scene.GetI(0, kSceneAxes);
    // Converted for the plain vector results only; the shape case is handed the stored values
    // instead.
    const Vector v0 = DisplayAxes(stored[0], setting), v1 = DisplayAxes(stored[1], setting);
    switch (code) {
        case kAdvResultNone: text += "Not solved."; break;
        case kAdvResultSolved: text += "Solved."; break;
        case kAdvResultLine:
            text.SPrintfMore("Infinite line, axis (%g, %g, %g)\rthrough (%lg, %lg, %lg).", v0.x, v0.y, v0.z, v1.x,
                             v1.y, v1.z);
            break;
        case kAdvResultPlane:
            // The offset is a single number kept in the x component, which DisplayAxes leaves
            // unchanged under every setting.
            text.SPrintfMore("Infinite plane, normal (%g, %g, %g)\rOffset %lg.", v0.x, v0.y, v0.z, v1.x);
            break;
        case kAdvResultFarPlane: text.SPrintfMore("Infinite Far plane, normal (%g, %g, %g).", v0.x, v0.y, v0.z); break;
        case kAdvResultPoint: text.SPrintfMore("Point, position (%g,%g,%g).", v0.x, v0.y, v0.z); break;
        case kAdvResultSpacing:
            text.SPrintfMore("Spacing, step by (%g, %g, %g)\rthrough (%lg, %lg, %lg).", v0.x, v0.y, v0.z, v1.x, v1.y,
                             v1.z);
            break;
        case kAdvResultShape:
        case kAdvResultRound: AppendShape(scene, code, stored, setting, text); break;
        case kAdvResultFarSpacing:
            // K is a scalar, so it is read straight from the stored vector.
            text.SPrintfMore("Far spacing, K %lg\rS (%g, %g, %g)\rR (%lg, %lg, %lg)", stored[2].x, v0.x, v0.y, v0.z,
                             v1.x, v1.y, v1.z);
            break;
        default: text += "Unknown solve status?"; break;
    }
}

}  // namespace

void AdvCnsDescription::InitArgs(QvoI*, int) const {}
void AdvCnsDescription::TrkTooltip(RString&) const {}
// MemberOK rejects a tracker on -2, so a kind that takes trackers must override this or no row
// with members passes the check.
int AdvCnsDescription::ShouldBeFar(int, int) const { return -2; }
// Being nonzero, -1 counts as acceptance in ChildOK: a kind that takes children without overriding
// this admits every known result type.
int AdvCnsDescription::IsChildResultTypeOK(int, int, int) const { return -1; }
void AdvCnsDescription::ChildTooltip(RString&) const {}
void AdvCnsDescription::PerTrackerError(QvoI*, int, TkInt, RString&) const {}
void AdvCnsDescription::PerChildError(QvoI*, int, int, RString&) const {}
std::unique_ptr<CnsTrace> AdvCnsDescription::MakeTrace(Phase*, ObjTrace*, int) const { return nullptr; }

// The phase lasts only for this call. The inner call is virtual, so a kind that overrides just the
// Phase version is reached through both.
int AdvCnsDescription::IsSetupOK(QvoI* app, int row, RString& messages) const {
    LeafPhase phase(app);
    return IsSetupOK(&phase, row, messages);
}

int AdvCnsDescription::IsSetupOK(Phase* phase, int row, RString& messages) const {
    const QvoI& scene = *phase->owner;
    RString name;
    scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    const int n = scene.GetCount(kAdvCnsRoot, row, kAdvCnsMembers);
    // Counts are settled before the members are looked at, so ShouldBeFar is asked only about
    // lists whose length the kind allows. The child rules below get the same guarantee.
    if (!CountOK(n, MinTrackers(), MaxTrackers(), name.Text(), kTrackerCountTexts, messages)) return 0;
    for (int j = 0; j < n; ++j)
        if (!MemberOK(*this, phase, phase->owner->GetAdvCnsTrk(row, j), j, n, name.Text(), messages)) return 0;
    const int m = scene.GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    if (!CountOK(m, MinChild(), MaxChild(), name.Text(), kChildCountTexts, messages)) return 0;
    for (int j = 0; j < m; ++j)
        if (!ChildOK(*this, scene, scene.GetAdvCnsChild(row, j), j, m, name.Text(), messages)) return 0;
    return 1;
}

// Compares each place with the earlier ones in the range; places 0 to 2 give the pairs 0-1, 0-2
// and 1-2, and a range of one place or none passes. Call it once the member tests have passed: two
// members that name no tracker both resolve to -1 and would count as a repeat.
int DistinctMembersOK(const QvoI& scene, int row, int first, int last, RString& messages) {
    for (int j = first + 1; j < last; ++j) {
        const TkInt t = scene.GetAdvCnsTrk(row, j);
        for (int i = first; i < j; ++i) {
            if (scene.GetAdvCnsTrk(row, i) != t) continue;
            RString name, tracker;
            scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
            scene.GetRS(tracker, kAdvCnsTrackerRoot, t, kTrackerName);
            messages.SPrintfMore("%s: %s is listed twice. ", name.Text(), tracker.Text());
            return 0;
        }
    }
    return 1;
}

void AdvCnsDescription::GetTooltip(QvoI* app, int row, RString& text) const {
    const QvoI& scene = *app;
    RString name, kind;
    scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    scene.GetRS(kind, kAdvCnsRoot, row, kAdvCnsKind);
    text.SPrintf("%s (%s)", name.Text(), kind.Text());
    const int n = scene.GetCount(kAdvCnsRoot, row, kAdvCnsMembers);
    const int m = scene.GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    if (n != 0 && m != 0)
        text.SPrintfMore(" on %d trackers, %d child constraints. \r", n, m);
    else if (n != 0)
        text.SPrintfMore(" on %d trackers. \r", n);
    else if (m != 0)
        text.SPrintfMore(" on %d child constraints. \r", m);
    else
        text += "\r";
    text.SPrintfMore("%s, %s, Weight: %g\r", scene.GetI(kAdvCnsRoot, row, kAdvCnsEnable) ? "Enabled" : "Disabled",
                     scene.GetI(kAdvCnsRoot, row, kAdvCnsFreeze) ? "Frozen" : "Not frozen",
                     scene.GetD(kAdvCnsRoot, row, kAdvCnsWeight));
    const int code = scene.GetI(kAdvCnsRoot, row, kAdvCnsSolveCode);
    Vector stored[kAdvCnsResultCount];
    // All vectors are read whatever the code, since AppendResult decides which of them carry
    // meaning.
    for (int i = 0; i < kAdvCnsResultCount; ++i) stored[i] = ReadResult(scene, row, i);
    AppendResult(scene, code, stored, text);
    text += "\r";
    // Code 0 is the unsolved state that ClearAdvCnsSolve leaves, so there is no error to report.
    if (code == 0) return;
    RString error;
    scene.GetRS(error, kAdvCnsRoot, row, kAdvCnsError);
    text += "Error: ";
    text += error;
}
