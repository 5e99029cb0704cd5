/*
 * Turns a blur width into a kernel radius and a normalised row of weights; callers pass the radius
 * on to GaussWeights themselves.
 */
#include "Mave/Main/preproc/GaussKernel.h"

#include <algorithm>
#include <cmath>

int GaussRadius(double s, double factor, double bias) {
    const double width = s > 0 ? std::min(s, kMaxGaussWidth) : 0;
    return static_cast<int>(std::rint(factor * width + bias));
}

double GaussWeight(double s, int d) {
    if (d == 0) return 1;
    const double q = d / s;
    return std::exp(-(q * q));
}

std::vector<float> GaussWeights(double s, int r) {
    std::vector<float> w(2 * r + 1);
    float sum = 0;
    // d + r maps offset -r to index 0 and the centre to r.
    for (int d = -r; d <= r; ++d) sum += w[d + r] = static_cast<float>(GaussWeight(s, d));
    for (float& v : w) v /= sum;
    return w;
}
