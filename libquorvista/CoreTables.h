#pragma once
// Tables the core instance builds once at start-up for parts of the core that read them as globals.
// Built on one thread before any reader runs; read-only afterwards and never freed.

#include <cstdint>

// 64 x 64 bilinear sub-pixel phases of four floats: entry j * 64 + k, for fy = j / 64 and fx = k / 64,
// holds (1 - fy)(1 - fx), (1 - fy) fx, fy (1 - fx), fy fx. 64-byte aligned; null until built.
extern float* flinear_filter;
// Builds flinear_filter unless it exists; false when memory runs out.
bool BuildBilinearFilter();

// For each 16-bit half pattern h: the half's value times 255, clamped to 0..255 (a NaN gives 0) and
// rounded half away from zero. Null until built.
extern uint8_t* identity_lut;
// Builds identity_lut unless it exists; false when memory runs out.
bool BuildIdentityLut();

// The interface colours of the global preference store as red, green, blue floats 0..1, colour n at
// oglcache[3 n]. oglcache_count colours; the array grows as needed.
extern float* oglcache;
extern int oglcache_count;
// Refills oglcache from every colour of `prefs` (none while it is null); false when memory runs out,
// the old cache then kept.
bool FillColourCache();
