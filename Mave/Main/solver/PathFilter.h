#pragma once
// The smoothing behind Phase::FilterPathTrack, FilterDistanceTrack and FilterFOVTrack: a moving
// average under a Hamming window whose half-width in samples is round(rate / frequency + 0.4),
// shrunk symmetrically near the ends of the range, blended with the input by the strength.

#include <vector>

// out[k] = strength[k] x smooth[k] + (1 - strength[k]) x in[k] for every sample k of in; a frequency
// or strength of 0, a half-width below 1 (the first and last samples always) or one that is not a
// number leaves the sample as it is. rate is in samples per second, frequency per second; freq and
// strength hold one value per sample of in.
void FilterImp(const std::vector<double>& in, std::vector<double>& out, double rate,
               const std::vector<double>& freq, const std::vector<double>& strength);
