#pragma once
// The growth step's scratch record for triangulating the trackers of one object: owned by the growth
// step, passed to every point triangulation, which neither reads nor writes it.

#include <vector>

struct EstimPntCache {
    std::vector<double> first;
    std::vector<double> second;
};
