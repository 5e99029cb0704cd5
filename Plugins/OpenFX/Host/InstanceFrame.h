// What Instance keeps of each frame under way and of each image it handed out.
#pragma once

#include "Plugins/OpenFX/Host/Instance.h"

namespace ofxhost {

struct Instance::Frame {
    double time = 0.0;
    double scale = 1.0;
    ImageLayout layout;
    bool abort = false;
    OfxRectD rod{};
    OfxRectI bounds{};  // output pixels
    std::mutex mutex;   // guards the lazily fetched source buffer
    std::shared_ptr<ImageBuffer> source;
    double sourceSeconds = 0;  // the time the source buffer took to make
    std::unique_ptr<ImageBuffer> output;
};

struct Instance::FetchedImage {
    PropertySet props;
    Frame* frame = nullptr;
};

}  // namespace ofxhost
