// Reporting of the bundle loop: the iteration message, the dump of non-finite unknowns and the timing
// marks with their file.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/SolverRate.h"
#include "Rin/Clock.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Raw performance-counter ticks. Only the difference of two readings means anything, and TimingLap
// scales it with SolverRate.
int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

bool Finite(double v) { return std::isfinite(v); }
bool Finite(const Vector& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// One log line, not forwarded to the main window.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a line longer than 1023 characters is cut, not overrun. Without
// a loggia the line is dropped.
void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (loggia) loggia->ReportUnforwarded(line);
}

// Writes one summary line for the object, then a line only for values that fail the finite test:
// lens, lens keys, active frames, points, holds. It only reads the object.
void HuntObject(const ObjTrace& o) {
    Log("HuntNaNs %s, %d frames active, %d trackers (%d remain), wld_scl %g", o.name.Text(), o.nActiveFrames,
        o.bundlePoints, o.nPoints - o.bundlePoints, o.worldSize);
    if (const LensTrace* lens = o.lens) {
        const SolverLensModel& m = lens->model;
        const double values[] = {lens->focalScale, m.k,       m.cubic,       m.quartic,
                                 m.centerX,        m.centerY, m.eccentricity};
        // One bad value prints all seven, so the log shows which one failed beside its neighbours.
        bool finite = true;
        for (double v : values) finite = finite && Finite(v);
        if (!finite)
            Log("!FINITE gscl %g d2 %g d3 %g d4 %g uvctr %g %g ecc %g", values[0], values[1], values[2],
                values[3], values[4], values[5], values[6]);
        for (size_t t = 0; t < lens->coeffs.size(); ++t)
            for (size_t k = 0; k < lens->coeffs[t]->keys.size(); ++k) {
                const ParmKey& key = lens->coeffs[t]->keys[k];
                if (!Finite(key.value))
                    Log("!FINITE param %d key %d valid %d pgcol %d val %g save %g", static_cast<int>(t),
                        static_cast<int>(k), key.active, key.column, key.value, key.savedValue);
            }
    }
    for (int f = 0; f < o.nFrames; ++f) {
        if (!o.frameActive[f]) continue;
        const Rot3& r = o.rot[f];
        // The test reads the position and four of the rotation's entries. The whole matrix is
        // printed once it fails.
        const bool finite = Finite(o.pos[f]) && Finite(r.m[0][0]) && Finite(r.m[0][2]) && Finite(r.m[1][1]) &&
                            Finite(r.m[2][2]);
        if (finite) continue;
        // savedPos can be shorter than the frame count, so a logged save_Pc of 0,0,0 may mean that
        // no position was saved.
        const Vector saved = f < static_cast<int>(o.savedPos.size()) ? o.savedPos[f] : Vector{0, 0, 0};
        Log("!FINITE f %d oBlk %d camval %d Pc %g,%g,%g save_Pc %g,%g,%g", f,
            o.frameBlock.empty() ? -1 : o.frameBlock[f], o.frameActive[f], o.pos[f].x, o.pos[f].y, o.pos[f].z,
            saved.x, saved.y, saved.z);
        for (const auto& row : r.m) Log("%10.6f %10.6f %10.6f", row[0], row[1], row[2]);
    }
    for (int i = 0; i < o.nPoints; ++i) {
        const PtTrace& p = *o.points[i];
        if (Finite(p.cur)) continue;
        Log("!FINITE trk %d %s pCol %d pos %g,%g,%g save %g,%g,%g livecnt %d isFar %d valid %d", i,
            p.name.Text(), p.pointColumn, p.cur.x, p.cur.y, p.cur.z, p.saved.x, p.saved.y, p.saved.z,
            p.nActive, p.wantFar, p.active);
    }
    for (size_t h = 0; h < o.holds.size(); ++h) {
        const HoldTrace& hold = *o.holds[h];
        // A hold is also reported for a bad saved position, whereas a point is judged by its
        // current position alone.
        if (Finite(hold.cur) && Finite(hold.saved)) continue;
        Log("!FINITE Hold%d act %d f0 %d f1 %d hCol %d pos %g,%g,%g save_pos %g,%g,%g", static_cast<int>(h),
            hold.count, hold.first, hold.end, hold.column, hold.cur.x, hold.cur.y, hold.cur.z, hold.saved.x,
            hold.saved.y, hold.saved.z);
    }
}

// A timing value: whole numbers without decimals, others by size.
void WriteValue(FILE* file, double v, char separator) {
    // The finite and range tests must come before the cast, because converting a double outside
    // int's range is undefined. So 16 prints as 16, 0.25 as 0.250 and 12.34 as 12.3.
    const bool whole =
        Finite(v) && std::fabs(v) < 2147483648.0 && v == static_cast<double>(static_cast<int>(v));
    if (whole)
        fprintf(file, "%.0f%c", v, separator);
    else if (v < 1)
        fprintf(file, "%.3f%c", v, separator);
    else
        fprintf(file, "%.1f%c", v, separator);
}

}  // namespace

// Builds one status line and sends it through CrankMessage. The result is 0 on every path, and
// with no lens in use nothing is sent.
int Crank::IterMessage(int iterationCount, double, int mode, int runaways, int count) {
    const LensTrace* shown = nullptr;
    // The lens in use with the most frames supplies the field of view. The comparison is strict,
    // so the earlier lens wins a tie.
    for (auto& lens : lenses)
        if (lens->inUse && (!shown || lens->nFrames > shown->nFrames)) shown = lens.get();
    if (!shown) return 0;
    double fov = 0;
    if (!shown->is360VR && shown->nFrames > 0) {
        int frame = 0;
        // Searches backwards for the last frame with an active focal value. Frame 0 is the
        // fallback and is taken without a check.
        for (int f = shown->nFrames - 1; f >= 1; --f)
            if (shown->focalActive[f]) {
                frame = f;
                break;
            }
        // A scaled focal value of 1 gives 2 * atan(1), which is 90 degrees.
        fov = 2 * std::atan(1 / (shown->focalScale * shown->focal[frame])) * kDegreesPerRadian;
    }
    double error = 0;
    // The worst error among the solved objects, or 0 when none is solved.
    for (auto& o : objects)
        if (o->isSolved) error = std::max(error, o->hpixError);
    char text[256];
    // Length written so far. The prefixes hold only fixed words and integers, so it stays well
    // below the buffer size and the remaining size passed on stays positive.
    int at = 0;
    if (mode == 0)
        at = snprintf(text, sizeof text, "%d Iterations, ", iterationCount);
    else if (mode == 1)
        at = snprintf(text, sizeof text, "\r%d Iterations, ", iterationCount);
    else
        at = snprintf(text, sizeof text, "\rOptimization complete, %d iterations (%d\u2193), ",
                      iterationCount, count);
    if (runaways != 0) at += snprintf(text + at, sizeof text - at, "%d runaways, ", runaways);
    if (shown->is360VR)
        snprintf(text + at, sizeof text - at, "RMS error %.2lf hpix (360VR)", error);
    else
        snprintf(text + at, sizeof text - at, "RMS error %.2lf hpix (FOV %.1lf deg)", error, fov);
    CrankMessage("%s", text);
    return 0;
}

void Crank::HuntNaNs(const char* what) {
    Log("NaNs/Infinities detected: %s", what);
    Log("computeLambda %d lmLambda %g", computeLambda, lmLambda);
    const double* x = reducedSolution.data;
    int j = 0;
    // Point unknowns come in threes, so column 6 is reported as index 2. The next loop carries on
    // from the same j with the global unknowns.
    for (; j + 3 <= pointUnknowns; j += 3)
        if (!Finite(x[j]) || !Finite(x[j + 1]) || !Finite(x[j + 2]))
            Log("matY update !FINITE for trk idx %d pCol %d : %g %g %g", j / 3, j, x[j], x[j + 1], x[j + 2]);
    for (; j < reducedUnknowns; ++j)
        if (!Finite(x[j])) Log("matY update !FINITE for col %d (%d in L): %g", j, j - pointUnknowns, x[j]);
    for (int b = 0; b < blockCount; ++b) {
        // Gathers the block's bad row numbers into a single line, so a wholly bad block doesn't
        // flood the log.
        const Matrix& y = blockSolution[b];
        std::string rows;
        for (int64_t k = 0; k < y.rows; ++k)
            if (!Finite(y.data[k])) rows += " " + std::to_string(k);
        if (!rows.empty())
            Log("blkX update !FINITE for blk %d row (of %d):%s", b, static_cast<int>(y.rows), rows.c_str());
    }
    for (auto& o : objects) HuntObject(*o);
}

// Records the time since clock under name, then restarts clock. A null name only starts it. The
// caller owns the clock, so BundleReduce can time its phases without disturbing the one TimingMark
// uses.
void Crank::TimingLap(const char* name, int64_t& clock) {
    if (!timingOn) return;
    // One reading both ends this lap and starts the next, so no time falls between laps.
    const int64_t now = Now();
    if (name) {
        timingValues.push_back((now - clock) * SolverRate() * 1000);
        // The pointer is printed later by WriteTimingRow, so the name must live until then, as a
        // string literal does.
        timingNames.push_back(name);
    }
    clock = now;
}

void Crank::TimingMark(const char* name) { TimingLap(name, timingClock); }

// Values and names are pushed in pairs, because WriteTimingRow matches them by position.
void Crank::TimingValue(const char* name, double value) {
    if (!timingOn) return;
    timingValues.push_back(value);
    timingNames.push_back(name);
}

// Writes the collected values as one tab-separated row. The lists are not emptied here.
void Crank::WriteTimingRow() {
    if (!timingOn) return;
    // The file is opened at the first row, replacing an earlier one. If that fails, timing is
    // switched off and later calls return at once.
    if (!timingFile) {
        const std::string path = std::string(home_app_dir ? home_app_dir : ".") + "/timing.txt";
        timingFile = fopen(path.c_str(), "w");
        if (!timingFile) {
            timingOn = 0;
            return;
        }
    }
    const int n = static_cast<int>(timingValues.size());
    // The header is repeated only when the number of columns changes, for example from 20 to 22.
    // Different names with an equal count stay under the old header.
    if (n != timingHeaderCount) {
        for (int i = 0; i < n; ++i) fprintf(timingFile, "%s%c", timingNames[i], i + 1 < n ? '\t' : '\n');
        timingHeaderCount = n;
    }
    for (int i = 0; i < n; ++i) WriteValue(timingFile, timingValues[i], i + 1 < n ? '\t' : '\n');
    // Flushed after each row, so finished rows reach the file even if the process ends abruptly.
    fflush(timingFile);
}
