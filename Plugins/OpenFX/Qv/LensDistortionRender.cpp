// The effect's render, identity test and regions: the lens set-up at the frame decides between a copy
// and the warp through the instance's cached lens map.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "Plugins/OpenFX/Adapter/ImageCopy.h"
#include "Plugins/OpenFX/Adapter/RowBands.h"
#include "Plugins/OpenFX/Qv/LensDistortionEffect.h"
#include "Plugins/OpenFX/Support/Image.h"
#include "libquorvista/ImageWarp.h"
#include "libquorvista/RowPrefill.h"

namespace QvOfx {
namespace {

using QuorvistaLib::LensWorkflow;
using QuorvistaLib::PixelSize;

// A pixel count from a host region; 0 when it is not a positive, sane number.
int PixelCount(double extent) {
    // NaN and infinity fail the comparisons and give 0. Rounding rather than truncating absorbs
    // error from the aspect division: 1919.9999 gives 1920.
    return extent > 0 && extent < double(std::numeric_limits<int>::max()) ? int(std::lround(extent)) : 0;
}

// An unset component (0) counts as matching, because zero padding stands for the distorted size.
bool PaddingKeepsScale(const QuorvistaLib::LensGeometry& g) {
    return (g.paddedSize.width <= 0 || g.paddedSize.width == g.distortedSize.width) &&
           (g.paddedSize.height <= 0 || g.paddedSize.height == g.distortedSize.height);
}

// The set-up leaves the picture as it is. "Undistorted 1" also scales by its zoom (a NaN zoom counts as
// other than 1) and by the padded size where that differs from the distorted one.
bool ChangesNothing(const LensSetup& s) {
    const QuorvistaLib::LensGeometry& g = s.geometry;
    // Sizes arrive here already filled and scaled, so plates left at 0 compare equal and a lens
    // without distortion is then an identity.
    if (isDistorted(s.lens) || g.distortedSize != g.undistortedSize) return false;
    return s.workflow != LensWorkflow::RemoveWF1 || (g.zoomFactor == 1 && PaddingKeepsScale(g));
}

// Same lens map: the filter is no part of it.
bool SameMap(const LensSetup& a, const LensSetup& b) {
    // The comparison is exact: the smallest change to a keyed value needs a new map. A NaN never
    // equals itself, so such a set-up is rebuilt for each request.
    const QuorvistaLib::LensGeometry &g = a.geometry, &h = b.geometry;
    return a.workflow == b.workflow && g.distortedSize == h.distortedSize && g.paddedSize == h.paddedSize &&
           g.undistortedSize == h.undistortedSize && g.pixelAspect == h.pixelAspect &&
           g.zoomFactor == h.zoomFactor && a.lens == b.lens;
}

// The warp's view of a host image, top row first; none for empty bounds, no pixels, a depth or channel
// count the warp does not take, or row bytes too short for a row.
std::optional<QuorvistaLib::ImageView> ViewOf(const OFX::Image& image) {
    const OfxRectI& b = image.getBounds();
    // Widened before subtracting, since the difference of two int bounds can overflow an int.
    const int64_t width = int64_t(b.x2) - b.x1, height = int64_t(b.y2) - b.y1;
    const int pixelBytes = image.getPixelBytes();
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
        height > std::numeric_limits<int32_t>::max() || pixelBytes == 0 || !image.getPixelData())
        return std::nullopt;
    const int64_t rowBytes = image.getRowBytes();
    // Row bytes may be negative when the host stores rows downwards, so the magnitude is checked:
    // 1920 RGBA float pixels need 1920 * 16 = 30720 bytes.
    if (std::llabs(rowBytes) < width * pixelBytes) return std::nullopt;
    QuorvistaLib::ImageView v;
    switch (image.getPixelDepth()) {
        case OFX::eBitDepthUByte:
            v.depth = 0;
            v.maxValue = v.alphaMax = 255;
            break;
        case OFX::eBitDepthUShort:
            v.depth = 1;
            v.maxValue = v.alphaMax = 65535;
            break;
        case OFX::eBitDepthFloat:
            v.depth = 2;
            // Float colour may exceed 1, so its limit is the largest finite float, while alpha is
            // still limited to 1.
            v.maxValue = std::numeric_limits<float>::max();
            v.alphaMax = 1;
            break;
        default:
            return std::nullopt;
    }
    const int components = image.getPixelComponentCount();
    if (components != 3 && components != 4) return std::nullopt;
    v.layout = components == 4 ? 1 : 0;
    // OpenFX puts the bottom row first in coordinates, the warp the top row. Starting at the last
    // row and stepping backwards flips the view without copying: with 1080 rows of 7680 bytes, row
    // 0 lies at offset 1079 * 7680 = 8286720 and row 1 is 7680 bytes before it. The view borrows
    // the pixels, so the image must outlive it.
    v.data = static_cast<uint8_t*>(image.getPixelData()) + (height - 1) * rowBytes;
    v.rowBytes = -rowBytes;
    v.width = int32_t(width);
    v.height = int32_t(height);
    return v;
}

// The horizontal scale serves both axes; zero, negative and NaN scales count as full size.
double RenderScale(const OfxPointD& scale) { return scale.x > 0 ? scale.x : 1; }

}  // namespace

bool LensDistortionEffect::sourceConnected() const { return sourceClip_ && sourceClip_->isConnected(); }

LensDistortionEffect::SourceGeometry LensDistortionEffect::sourceGeometry(double time) const {
    SourceGeometry s;
    if (!sourceConnected()) return s;
    s.region = sourceClip_->getRegionOfDefinition(time);
    try {
        s.pixelAspect = sourceClip_->getPixelAspectRatio();
    } catch (...) {
        s.pixelAspect = 1;
    }
    // Also true for NaN; the width below is divided by this value, so it has to be positive.
    if (!(s.pixelAspect > 0)) s.pixelAspect = 1;
    // Regions are in canonical coordinates, where x includes the pixel aspect: a region 3840 wide
    // at aspect 2 holds 1920 pixels. The height needs no such division.
    s.width = PixelCount((s.region.x2 - s.region.x1) / s.pixelAspect);
    s.height = PixelCount(s.region.y2 - s.region.y1);
    return s;
}

std::shared_ptr<const QuorvistaLib::LensMap> LensDistortionEffect::lensMap(const LensSetup& setup) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (cachedMap_ && SameMap(cachedSetup_, setup)) return cachedMap_;
    }
    // Building without the lock lets other threads go on using the cached map. Two threads may
    // build the same map at once; both results are valid and the later one stays cached. A
    // replaced map lives on through the shared pointers of renders still using it.
    auto map = std::make_shared<const QuorvistaLib::LensMap>(
        std::make_unique<QuorvistaLib::LensMapImpl>(setup.lens, setup.geometry, setup.workflow));
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cachedMap_ = map;
    // Map and key change under one lock so they always belong together. The filter is left out
    // because the map does not depend on it.
    cachedSetup_.lens = setup.lens;
    cachedSetup_.geometry = setup.geometry;
    cachedSetup_.workflow = setup.workflow;
    return map;
}

void LensDistortionEffect::render(const OFX::RenderArguments& args) {
    if (!outputClip_) return;
    const std::unique_ptr<OFX::Image> output = outputClip_->fetchImage(args.time);
    if (!output) return;
    std::unique_ptr<OFX::Image> source;
    if (sourceConnected()) source = sourceClip_->fetchImage(args.time);
    const SourceGeometry geometry = sourceGeometry(args.time);
    const LensSetup setup = controls_.read(args.time, geometry.width, geometry.height, RenderScale(args.renderScale));
    const OfxRectI& window = args.renderWindow;
    // Without a source the null pointer goes to copyImage, which then clears the window.
    if (!source || ChangesNothing(setup)) {
        OfxAdapter::copyImage(source.get(), *output, window);
        return;
    }
    const std::optional<QuorvistaLib::ImageView> from = ViewOf(*source), to = ViewOf(*output);
    // The warp writes the format it reads, so differing depths or channel counts fall back to a
    // copy, as do images that gave no view.
    if (!from || !to || from->depth != to->depth || from->layout != to->layout) {
        OfxAdapter::copyImage(source.get(), *output, window);
        return;
    }
    const std::shared_ptr<const QuorvistaLib::LensMap> map = lensMap(setup);

    // The window in output-view pixels, rows from the top.
    const OfxRectI& bounds = output->getBounds();
    const int x0 = window.x1 - bounds.x1, x1 = window.x2 - bounds.x1;
    // Window rows count from the bottom, view rows from the top: with bounds 0..1080, a window of
    // 100..200 becomes rows 880..980.
    const int y0 = bounds.y2 - window.y2, y1 = bounds.y2 - window.y1;
    // A band done early fills the map's rows that the bands still under way will need.
    std::atomic<bool> failed{false};
    QuorvistaLib::RowPrefill prefill(map->impl(), x0, x1);
    OfxAdapter::forEachRowBand(y0, y1 - y0, [&](int first, int count) {
        // An aborted band returns without setting the failure flag, so the window is not cleared;
        // the host has already given up on the frame.
        if (abort()) return;
        prefill.bandStarted(first, count);
        if (!QuorvistaLib::warp(*map, setup.filter, *from, *to, {x0, first, x1, first + count}))
            failed.exchange(true);
        prefill.help([this] { return abort(); });
    });
    // Read once the bands are finished. One failed band clears the whole window, so no mixture of
    // warped and stale rows is delivered.
    if (failed.load()) OfxAdapter::clearImage(*output, window);
}

bool LensDistortionEffect::isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double&) {
    if (!sourceConnected()) return false;
    const SourceGeometry geometry = sourceGeometry(args.time);
    // The same source size and scale as in render are used so that both reach the same verdict. It
    // can depend on scale: widths of 1920 and 1921 at 0.25 both round to 480.
    if (!ChangesNothing(controls_.read(args.time, geometry.width, geometry.height, RenderScale(args.renderScale))))
        return false;
    identityClip = sourceClip_;
    return true;
}

bool LensDistortionEffect::getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) {
    if (!sourceConnected()) return false;
    const SourceGeometry source = sourceGeometry(args.time);
    // Regions are in canonical coordinates, which do not change with render scale, so the sizes
    // are read at scale 1.
    const LensSetup setup = controls_.read(args.time, source.width, source.height, 1);
    const QuorvistaLib::LensGeometry& g = setup.geometry;
    const bool redistort = setup.workflow == LensWorkflow::ApplyWF2 || setup.workflow == LensWorkflow::ApplyWF0;
    const PixelSize plate = redistort ? g.distortedSize : g.undistortedSize;
    if (plate.width <= 0 || plate.height <= 0 || g.distortedSize == g.undistortedSize) return false;
    // Pixels go back to canonical units, the reverse of sourceGeometry: a 2000 x 1100 plate at
    // aspect 2 spans 4000 x 1100 from the source's lower-left corner.
    rod = {source.region.x1, source.region.y1, source.region.x1 + plate.width * source.pixelAspect,
           source.region.y1 + plate.height};
    return true;
}

void LensDistortionEffect::getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                                                OFX::RegionOfInterestSetter& rois) {
    // Distortion can pull a pixel from well outside the requested window, so the request is not
    // narrowed to it.
    if (sourceConnected()) rois.setRegionOfInterest(*sourceClip_, sourceClip_->getRegionOfDefinition(args.time));
}

}  // namespace QvOfx
