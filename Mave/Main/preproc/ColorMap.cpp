/*
 * Implements the life cycle and filling of a colour map: its reference count, the lattice in two
 * forms, the sampled curves and the parsing of number lines. A reader sets the sizes and
 * blueFastest, calls Build, then calls StoreNext once per entry, with the cursor members carrying
 * the position between calls. BuildMap is independent of the lattice and hands a new curve to its
 * caller; curves placed in the map's members are deleted by the destructor.
 */
#include "Mave/Main/preproc/ColorMap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Rin/Thread.h"

namespace {

// rint(v * 65535) clamped to 0..65535; NaN gives 0.
uint16_t ToU16(double v) {
    // In the default rounding mode ties go to even: 0.5 scales to 32767.5 and becomes 32768.
    const double scaled = std::rint(v * 65535);
    if (!(scaled > 0)) return 0;
    return scaled >= 65535 ? 65535 : static_cast<uint16_t>(scaled);
}

// Relies on BuildMap having checked for at least two finite knots. The end knots must match
// exactly, while inner ones may be off by about half a step of the 16-bit table.
bool IsIdentity(const Tab<double>& x, const Tab<double>& y) {
    const int n = x.count;
    if (x[0] != 0 || x[n - 1] != 1 || y[0] != 0 || y[n - 1] != 1) return false;
    for (int i = 1; i < n - 1; ++i)
        if (std::fabs(x[i] - y[i]) > 7.62939453125e-6) return false;  // 2^-17
    return true;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

ColorMap::~ColorMap() {
    free(table16);
    free(tableF);
    delete curveR;
    delete curveG;
    delete curveB;
}

int ColorMap::AddRef() { return _InterlockedIncrement(&refCount); }

int ColorMap::Release() {
    const int count = _InterlockedDecrement(&refCount);
    // The count starts at 0, so a Release without an AddRef also deletes. The result is held in a
    // local because the object may be gone by the return.
    if (count < 1) delete this;
    return count;
}

bool ColorMap::Build() {
    // The old lattice goes first, so a refused size leaves none behind instead of one that
    // contradicts the size members.
    free(table16);
    free(tableF);
    table16 = nullptr;
    tableF = nullptr;
    cursorR = cursorG = cursorB = 0;
    for (int size : {sizeR, sizeG, sizeB})
        if (size < 2 || size > kMaxLatticeSize) return false;
    // At the limit of 256 per axis this is 16,777,216 entries: 128 MiB for the 16-bit form and 192
    // MiB for the float form.
    const size_t entries = static_cast<size_t>(sizeR) * sizeG * sizeB;
    table16 = static_cast<uint16_t*>(calloc(entries * 4, sizeof(uint16_t)));
    tableF = static_cast<float*>(calloc(entries * 3, sizeof(float)));
    // Both forms exist or neither does; StoreNext tests only table16 and relies on this.
    if (!table16 || !tableF) {
        free(table16);
        free(tableF);
        table16 = nullptr;
        tableF = nullptr;
        return false;
    }
    lastR = sizeR - 1;
    lastG = sizeG - 1;
    lastB = sizeB - 1;
    return true;
}

void ColorMap::StoreNext(float* rgb) {
    if (!table16) return;
    const int index = (cursorR * sizeG + cursorG) * sizeB + cursorB;
    for (int k = 0; k < 3; ++k) {
        tableF[3 * index + k] = rgb[k];
        if (!(rgb[k] > 0)) rgb[k] = 0;
        if (rgb[k] > 1) rgb[k] = 1;
        table16[4 * index + k] = ToU16(rgb[k]);
    }
    // Fastest axis first; each wraps into the next.
    int32_t* fast = blueFastest ? &cursorB : &cursorR;
    // The layout in memory has blue fastest in either case; blueFastest changes only how the
    // cursor moves. With size 2 and red fastest, successive entries land at indexes 0, 4, 2, 6, 1,
    // 5, 3, 7.
    int32_t* slow = blueFastest ? &cursorR : &cursorB;
    const int fastSize = blueFastest ? sizeB : sizeR;
    const int slowSize = blueFastest ? sizeR : sizeB;
    if (++*fast < fastSize) return;
    *fast = 0;
    if (++cursorG < sizeG) return;
    cursorG = 0;
    if (++*slow >= slowSize) *slow = 0;
}

ColorCurve* ColorMap::BuildMap(const Tab<double>& x, const Tab<double>& y) {
    const int n = x.count;
    if (n != y.count || n < 2) return nullptr;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return nullptr;
    // Null therefore covers both an identity and unusable knots, and callers cannot tell the two
    // apart.
    if (IsIdentity(x, y)) return nullptr;

    ColorCurve* curve = new ColorCurve;
    curve->count = n;
    curve->x.reset(new double[n]);
    curve->y.reset(new double[n]);
    memcpy(curve->x.get(), x.data, sizeof(double) * n);
    memcpy(curve->y.get(), y.data, sizeof(double) * n);
    memset(curve->table, 0, sizeof(curve->table));
    uint16_t* table = curve->table;

    int lowest = 65536, highest = -1;
    for (int i = 1; i < n; ++i) {
        double c = x[i - 1], e = y[i - 1];
        const double f = x[i], g = y[i];
        // Segments wholly outside [0, 1] contribute nothing; those crossing an edge are cut there
        // by interpolation.
        if (c > 1 || f < 0) continue;
        if (c < 0) {  // f >= 0 here, so f > c
            // Knots (-1, 0) and (1, 1) give e = 0 + 1 * 1 / 2 = 0.5 at input 0.
            e += (0 - c) * (g - e) / (f - c);
            c = 0;
        }
        const int h = static_cast<int>(std::rint(std::fmin(f, 1) * 65535));
        const int s = static_cast<int>(std::rint(c * 65535));
        if (h < s) continue;  // knots that run backwards write nothing
        const double end = f > 1 ? e + (1 - c) * (g - e) / (f - c) : g;
        const double rise = end - e;
        // Knots closer than one table step share an index. Interpolating would divide by zero, so
        // the later knot's value wins.
        if (s == h) {
            table[s] = ToU16(end);
        } else {
            for (int k = s; k <= h; ++k) table[k] = ToU16(e + rise * (k - s) / (h - s));
        }
        if (s < lowest) lowest = s;
        if (h > highest) highest = h;
    }
    // No segment was written, so there is no value to extend to the ends.
    if (highest < 0) {
        delete curve;
        return nullptr;
    }
    for (int k = 0; k < lowest; ++k) table[k] = table[lowest];
    for (int k = highest + 1; k < 65536; ++k) table[k] = table[highest];
    return curve;
}

int ColorMap::ReadNums(const char* line, int expected, Tab<double>& out) {
    out.Clear();
    const char* p = line;
    for (;;) {
        while (IsSeparator(*p)) ++p;
        if (!*p) break;
        // Holds 90 characters and the terminator; a longer run continues as another token.
        char token[91];
        int n = 0;
        while (n < 90 && *p && !IsSeparator(*p)) token[n++] = *p++;
        token[n] = 0;
        double value;
        // sscanf accepts a number followed by other characters, so "1.5x" reads as 1.5. It also
        // accepts "inf" and "nan", which BuildMap refuses later.
        if (sscanf(token, "%lf", &value) != 1) return 0;
        out.Append(value);
    }
    return out.count == expected ? 1 : 0;
}
