#pragma once
// Colour look-up tables: up to three per-channel curves, then optionally a 3-D lattice interpolated
// trilinearly. Each map keeps a 16-bit form (for Pixel runs: curve tables and a fixed-point lattice) and a
// float form (for FPixel runs: the curve knots and a float lattice).
//
// A map is filled once by its reader (ColorMapManager::ReadColorMap) and is read-only afterwards, so
// look-ups from several threads need no lock. It is shared by reference count: refCount changes only by
// AddRef and Release (interlocked); whoever drops it below 1 deletes the map.

#include <cstdint>
#include <memory>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Rin/RinTypes.h"

struct Pixel;
struct FPixel;

// Largest lattice side the readers accept; smaller than 2 is refused too, since every look-up reads
// the next lattice point up.
constexpr int kMaxLatticeSize = 256;

// One channel's curve: its knots and the curve sampled at every 16-bit input value.
struct ColorCurve {
    int32_t count = 0;               // knots
    std::unique_ptr<double[]> x, y;  // knot inputs and outputs, count each
    uint16_t table[65536];           // output (0..65535) for each 16-bit input
};

struct ColorMap {
    ColorMap() = default;
    ColorMap(const ColorMap&) = delete;
    ColorMap& operator=(const ColorMap&) = delete;
    // Frees the lattice and the curves.
    ~ColorMap();

    // Interlocked; return the new count. Release deletes the map when the count falls below 1.
    int AddRef();
    int Release();

    // Allocates both lattice forms, zeroed, for the sizes set, and the last fields. False, leaving no
    // lattice, when a size is outside 2..kMaxLatticeSize or memory runs out. A lattice already there
    // is replaced and the cursor starts again at 0.
    bool Build();

    // Stores one lattice entry at the cursor and advances it in the map's file order (blueFastest),
    // wrapping after the last entry. The float form keeps rgb as given; rgb itself is clamped to [0, 1]
    // (NaN to 0) for the 16-bit form. Needs a lattice.
    void StoreNext(float* rgb);

    // The curve through the knots (x[i], y[i]) on [0, 1], or null when the counts differ, there are
    // fewer than two knots, a knot is not finite, the knots are the identity (within 2^-17), or no knot
    // segment reaches [0, 1]. The 16-bit table is flat beyond the first and last segments written.
    static ColorCurve* BuildMap(const Tab<double>& x, const Tab<double>& y);

    // Maps count pixels through the curves, then the lattice; in and out may be the same run.
    // 16-bit: the fourth lane is the lattice's (0), or left alone without a lattice.
    void Lookup(const Pixel* in, Pixel* out, int count) const;
    void Lookup(const FPixel* in, FPixel* out, int count) const;

    // Reads an ".ilut" (outputKind 0: 16384 rows over 16383) or ".olut" (1: 4096 rows over 4095)
    // information file of "r,g,b" integer rows into the three curves. 1 on success; 0 when the file
    // cannot be opened or the row count differs (diagnostic, when given, then says why).
    int ReadResolve(const char* path, int outputKind, RString* diagnostic = nullptr);

    // The whitespace-separated numbers of line into out (cleared first), each token of at most 90
    // characters. 1 when there were exactly expected numbers; 0 when a token is no number (out then
    // holds the numbers before it) or the count differs.
    static int ReadNums(const char* line, int expected, Tab<double>& out);

    volatile int32_t refCount = 0;
    RString name;                             // key in the manager: base name, path, or the file's title
    RString path;                             // the file
    _FILETIME fileTime{};                     // last-write time when read; zero for a placeholder
    int32_t sizeR = 0, sizeG = 0, sizeB = 0;  // lattice points per axis; 0 without a lattice
    // Entry ((r * sizeG) + g) * sizeB + b: four uint16 (R, G, B, 0) in table16, three floats in tableF.
    uint16_t* table16 = nullptr;
    float* tableF = nullptr;
    int32_t blueFastest = 0;  // file order: 1 blue index fastest, 0 red fastest
    int32_t lastR = 0, lastG = 0, lastB = 0;
    ColorCurve* curveR = nullptr;
    ColorCurve* curveG = nullptr;
    ColorCurve* curveB = nullptr;
    int32_t cursorR = 0, cursorG = 0, cursorB = 0;  // where StoreNext writes next
};
