/*
 * Hands rows of running bands to helper threads from one mutex-guarded list, claiming each row
 * under the lock but computing it outside, so that slow lens work holds up no other claim.
 */
#include "libquorvista/RowPrefill.h"

namespace QuorvistaLib {

RowPrefill::RowPrefill(const LensMapImpl& map, int x0, int x1)
    : map_(map), enabled_(map.cachedWidth() > 0 && x0 <= 0 && x1 >= map.cachedWidth()) {}

void RowPrefill::bandStarted(int first, int count) {
    if (!enabled_ || count <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    bands_.push_back({first, first + count});
}

bool RowPrefill::claim(int* y, size_t* band) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With rows 0 to 9 and 10 to 13 unclaimed, the first band wins by 10 against 4, and row 9 goes
    // out.
    int most = 0;
    for (size_t i = 0; i < bands_.size(); ++i)
        if (bands_[i].unclaimed - bands_[i].first > most) {
            most = bands_[i].unclaimed - bands_[i].first;
            *band = i;
        }
    if (most == 0) return false;
    *y = --bands_[*band].unclaimed;
    return true;
}

void RowPrefill::meet(size_t band) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty range makes claim pass over this band from now on, for other helpers too.
    bands_[band].unclaimed = bands_[band].first;
}

void RowPrefill::help(const std::function<bool()>& stop) {
    if (!enabled_) return;
    std::vector<float> scratch;
    int y = 0;
    size_t band = 0;
    while (claim(&y, &band) && !stop()) {
        // A kept row means the band's own thread has come this far (or an earlier frame kept it).
        if (map_.rowCached(y)) {
            meet(band);
            continue;
        }
        scratch.resize(size_t(map_.cachedWidth()) * 2);
        map_.sourceRow(y, 0, map_.cachedWidth(), scratch.data());
    }
}

}  // namespace QuorvistaLib
