// Five renders of one 4096×2160 float RGBA frame through the built plug-in bundle in the test host:
// bilinear, "Std. Radial 4th-order" (the warp benchmark's lens), "Undistorted 2", on all of the host's
// threads. The first render builds the lens map, the others reuse it. The host keeps its image buffers
// between renders, so only the first pays for making them. Each render is given whole (the host's copy
// of the output into the result included), as the time of the render action, and as that time less the
// host's making of the source image it hands the plug-in in the action (the plug-in's own work).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace {

using ofxhost::ParamValue;

constexpr int kWidth = 4096;
constexpr int kHeight = 2160;
constexpr int kRenders = 5;

double Mpx(double seconds) { return kWidth * double(kHeight) / seconds / 1e6; }

bool Set(ofxhost::Instance& instance, const char* name, double value) {
    std::string error;
    if (instance.setValue(name, ParamValue{{value}, ""}, &error)) return true;
    std::fprintf(stderr, "host_render_bench: %s\n", error.c_str());
    return false;
}

}  // namespace

int main() {
    std::string error;
    const std::unique_ptr<ofxhost::Bundle> bundle = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error);
    if (!bundle || bundle->plugins().empty()) {
        std::fprintf(stderr, "host_render_bench: %s\n", error.c_str());
        return 1;
    }
    const std::unique_ptr<ofxhost::Instance> instance =
        bundle->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
    if (!instance || instance->createStatus() != kOfxStatOK) {
        std::fprintf(stderr, "host_render_bench: %s\n", error.c_str());
        return 1;
    }
    ofxhost::HostImage source;
    if (!ofxhost::AllocateImage(kWidth, kHeight, 4, ofxhost::PixelDepth::Float, &source, &error)) {
        std::fprintf(stderr, "host_render_bench: %s\n", error.c_str());
        return 1;
    }
    for (size_t i = 0; i < source.pixels.size() / 4; ++i) {
        const float v = float(i % 251) / 250;
        std::memcpy(&source.pixels[i * 4], &v, 4);
    }
    instance->connectSource(source);
    // Lens model 3 is "Std. Radial 4th-order", workflow 0 "Undistorted 2", filter 1 "Bilinear".
    if (!Set(*instance, "lensModel", 3) || !Set(*instance, "workflow", 0) || !Set(*instance, "filter", 1) ||
        !Set(*instance, "r4C2", -0.06) || !Set(*instance, "r4U2", 0.0015) || !Set(*instance, "r4C4", 0.012))
        return 1;
    std::printf("host render %dx%d float RGBA, bilinear, Std. Radial 4, Undistorted 2, Mpx/s\n", kWidth,
                kHeight);
    ofxhost::RenderResult result;  // its output image is reused by every render, as a host's frame buffer
    for (int i = 0; i < kRenders; ++i) {
        const auto start = std::chrono::steady_clock::now();
        instance->render(ofxhost::RenderOptions(), &result);
        const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.ok || result.identity) {
            std::fprintf(stderr, "host_render_bench: %s\n",
                         result.ok ? "the plug-in answered identity" : result.error.c_str());
            return 1;
        }
        const double action = result.renderActionSeconds, own = action - result.sourceImageSeconds;
        std::printf("  render %d: whole %5.0f   render action %5.0f   without the host's source copy %5.0f\n",
                    i + 1, Mpx(whole), Mpx(action), Mpx(own));
    }
    return 0;
}
