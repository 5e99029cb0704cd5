#pragma once
// Lens maps: for one lens, image geometry and workflow, where each output pixel samples the source.
// Output and source positions are in pixels of their own images, counting pixel centres (column i
// covers i - 0.5 to i + 0.5), rows from the top. The "Remove" workflows make an undistorted output of
// the undistorted size from a distorted source; the "Apply" workflows distort an undistorted source onto
// the distorted size. A map is immutable once built (apart from its position cache, which fills itself
// safely) and is read by any number of threads at once.

#include <memory>

#include "Mave/Main/lens/SolverLensEngine.h"
#include "libquorvista/LensDistortion.h"
#include "libquorvista/LensRecords.h"
#include "libquorvista/RadialRows.h"
#include "libquorvista/SourceRowCache.h"

namespace QuorvistaLib {

// Processor features and the warp filter tables, set up once per process; a concurrent caller waits
// for the first. Run by every lens map and by the scene reader.
void ensureGlobalSetup();

class LensMapImpl {
public:
    // Builds the map; degenerate sizes are raised to 1 pixel. Never fails.
    LensMapImpl(const LensDistortion& lens, const LensGeometry& geometry, LensWorkflow workflow);
    LensMapImpl(const LensMapImpl&) = delete;
    LensMapImpl& operator=(const LensMapImpl&) = delete;

    // Source position of output pixel (x, y), in double precision; false when the lens gives no source.
    bool sourcePosition(int x, int y, double* sx, double* sy) const;

    // Source positions of output columns x0..x1-1 (x0 < x1) of row y as float pairs (column, row), NaN
    // pairs where the lens gives no source. Returns the map's cached row or scratch, which must hold
    // 2 * (x1 - x0) floats. Safe from several threads; the result does not depend on which is returned.
    const float* sourceRow(int y, int x0, int x1, float* scratch) const;

    // The width of the rows the map keeps (0 when it keeps none), and whether row y is kept already.
    int cachedWidth() const { return cache_.width(); }
    bool rowCached(int y) const { return cache_.row(y) != nullptr; }

    // Whether the radial row kernels serve this map (an identity engine or a radial 4th-order lens), and
    // then their task for row y from column x0.
    bool hasWideRows() const;
    RadialRowTask radialRowTask(int y, int x0) const;

    const LensDistortion& lens() const { return lens_; }
    const LensGeometry& geometry() const { return geometry_; }
    LensWorkflow workflow() const { return workflow_; }
    const SolverLensEngine& engine() const { return engine_; }

private:
    // Per-axis constants: x first, then y.
    struct Axis {
        double half;          // half size of the source plate of the remove workflows
        double centre;        // lens centre, in source pixels of the distorted plate
        double removeScale;   // output pixel to normalised coordinate, remove workflows
        double removeOffset;
        double applyScale;    // output pixel to normalised coordinate about the centre, apply workflows
        double applyOffset;
        double outputScale;   // normalised coordinate to source pixel, apply workflows
        double outputOffset;
    };

    bool isRemove() const;
    // Positions of columns x0..x1-1 of row y into out (pairs, NaN where no source).
    void computeRow(int y, int x0, int x1, float* out) const;
    // computeRow for count columns from x0, several pixels at a time; the same bits on every processor.
    void computeWideRow(int y, int x0, int count, float* out) const;

    LensDistortion lens_;
    LensGeometry geometry_;
    LensWorkflow workflow_;
    SolverLensEngine engine_;
    double zoom_ = 1;
    double invZoom_ = 1;
    Axis axisX_{};
    Axis axisY_{};
    mutable SourceRowCache cache_;
};

// The handle the effect shares between renders: owns one LensMapImpl.
class LensMap {
public:
    explicit LensMap(std::unique_ptr<LensMapImpl> impl) : impl_(std::move(impl)) {}
    const LensMapImpl& impl() const { return *impl_; }

private:
    std::unique_ptr<LensMapImpl> impl_;
};

}  // namespace QuorvistaLib
