#pragma once
// Load balance for the first frame of a lens map: the render's bands each work their rows from the top,
// and a thread whose band is done fills the map's row cache from the far end of the bands still under
// way, so that they find their last rows ready. Rows do not depend on which thread computes them, so the
// frame's bits are the same with or without the help.

#include <functional>
#include <mutex>
#include <vector>

#include "libquorvista/LensMap.h"

namespace QuorvistaLib {

class RowPrefill {
  public:
    // For a render of output columns x0..x1-1; it helps only when those are the map's whole kept rows.
    RowPrefill(const LensMapImpl& map, int x0, int x1);
    RowPrefill(const RowPrefill&) = delete;
    RowPrefill& operator=(const RowPrefill&) = delete;

    // A band of rows first .. first + count - 1 starts, worked from the top.
    void bandStarted(int first, int count);
    // Fills rows of bands under way, the band with most rows left first, from each band's end up to
    // where its own thread has come; returns when no band has rows left or stop answers true. Each row
    // is handed to one helper only.
    void help(const std::function<bool()>& stop);

  private:
    struct Band {
        int first;
        int unclaimed;  // rows first .. unclaimed - 1 are not yet handed to a helper
    };
    // The next row for a helper and its band; false when none is left.
    bool claim(int* y, size_t* band);
    void meet(size_t band);  // the band's thread has reached its helpers

    const LensMapImpl& map_;
    const bool enabled_;
    std::mutex mutex_;
    std::vector<Band> bands_;
};

}  // namespace QuorvistaLib
