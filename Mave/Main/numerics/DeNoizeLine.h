#pragma once
// One relaxation step of the denoiser over a row of interleaved RGB floats (n values, three per pixel),
// towards the smooth solution of (1 + 4a)·u = orig + a·(sum of the four neighbours), b the relaxation weight.
// With k = b/(4a + 1) rounded to float and the neighbouring pixels' values at i ± 3:
//   h = k·((row[i] − orig[i]) + a·(4·row[i] − (up[i] + down[i] + (row[i − 3] + row[i + 3]))))
//   out[i] = row[i] − h,
// all in single precision. The first pixel of out is then copied to the three values before it and the last
// pixel to the three after it, so out is ready as the next step's row. Returns the largest |h| of the n
// values. Values are taken in blocks of 8: every row needs room for n rounded up to 8 plus one pixel on each
// side.
double DeNoizeLine(float* up, float* row, float* down, int n, float* orig, double a, double b, float* out);
