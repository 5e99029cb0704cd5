// The render sequence of Instance and the images it hands out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Plugins/OpenFX/Host/InstanceFrame.h"

namespace ofxhost {

namespace {

// FrameScope sets and restores this pointer. It stays null on a thread the plug-in spawned, and it
// may point to a frame of another instance when renders nest, so aborted() and findFrame() look
// for it in their own frames_ before they use it.
thread_local Instance::Frame* tFrame = nullptr;  // the frame the calling thread renders

// Images handed out and not yet released, by handle, with the instance that made them.
std::mutex gImagesMutex;
// The key is the address of the PropertySet inside a FetchedImage, which is also what the
// plug-in's handle casts back to. The code here takes gImagesMutex and an instance's framesMutex_
// one after the other, not nested; keep it so, or two threads could deadlock.
std::unordered_map<PropertySet*, Instance*> gImages;

bool validRect(const OfxRectD& r) {
    return std::isfinite(r.x1) && std::isfinite(r.y1) && std::isfinite(r.x2) && std::isfinite(r.y2) &&
           r.x1 < r.x2 && r.y1 < r.y2;
}

// Canonical to pixels at the scale, rounded outwards; false when the result is outside the host's limits.
bool pixelBounds(const OfxRectD& r, double scale, double pixelAspect, OfxRectI* out) {
    // Only x is divided by the pixel aspect. With x from 1 to 99, scale 0.5 and aspect 2, the
    // sides 0.25 and 24.75 become 0 and 25.
    const double x1 = std::floor(r.x1 * scale / pixelAspect), x2 = std::ceil(r.x2 * scale / pixelAspect);
    const double y1 = std::floor(r.y1 * scale), y2 = std::ceil(r.y2 * scale);
    const double limit = 4.0 * kMaxImageSide;
    // The range is tested on the doubles because converting a double that does not fit to int is
    // undefined. The test is a negated conjunction so that a NaN side fails it as well.
    if (!(x1 > -limit && x2 < limit && y1 > -limit && y2 < limit) || x2 - x1 > kMaxImageSide ||
        y2 - y1 > kMaxImageSide || x2 <= x1 || y2 <= y1)
        return false;
    *out = {int(x1), int(y1), int(x2), int(y2)};
    return true;
}

OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
    OfxRectI r = {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    // All empty results become the zero rectangle. Otherwise a negative width would turn into a
    // huge byte count in copyOverlap.
    if (r.x1 >= r.x2 || r.y1 >= r.y2) r = {0, 0, 0, 0};
    return r;
}

// Both buffers must have the same pixel size, as the byte count comes from the target alone. Each
// offset is relative to its buffer's own left side: from x 0..100 to x 20..80, 60 pixels go from
// offset 20 to offset 0. Pixels of the target outside the overlap are left as they were.
void copyOverlap(const ImageBuffer& from, ImageBuffer& to) {
    const OfxRectI r = intersect(from.bounds(), to.bounds());
    const size_t bytes = size_t(r.x2 - r.x1) * to.pixelBytes();
    for (int y = r.y1; y < r.y2; ++y)
        std::memcpy(to.row(y) + size_t(r.x1 - to.bounds().x1) * to.pixelBytes(),
                    from.row(y) + size_t(r.x1 - from.bounds().x1) * from.pixelBytes(), bytes);
}

// Infinite sides (kOfxFlagInfiniteMin and Max, or beyond) stop at the project extent, from 0 to extent.
OfxRectD clipInfinite(OfxRectD r, const PropertySet& effect) {
    const double lowest = kOfxFlagInfiniteMin, highest = kOfxFlagInfiniteMax;
    if (r.x1 <= lowest) r.x1 = 0.0;
    if (r.y1 <= lowest) r.y1 = 0.0;
    if (r.x2 >= highest) r.x2 = effect.getDouble(kOfxImageEffectPropProjectExtent, 0);
    if (r.y2 >= highest) r.y2 = effect.getDouble(kOfxImageEffectPropProjectExtent, 1);
    return r;
}

// Shared by the identity and render actions, so that the plug-in is asked about the same window it
// is then told to render.
void defineRenderArgs(PropertySet& in, double time, double scale, const OfxRectI& window) {
    in.defineDouble(kOfxPropTime, {time});
    in.defineString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.defineInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.defineDouble(kOfxImageEffectPropRenderScale, {scale, scale});
}

void makeReadOnly(PropertySet& set) {
    for (const std::string& name : set.names()) set.setAccess(name, Access::ReadOnly);
}

}  // namespace

// A thread that renders a frame gets that frame's own answer, so an abort of one frame does not
// stop another one under way on the same instance. abortRequested_ overrides this for all of them.
bool Instance::aborted() const {
    if (abortRequested_) return true;
    std::lock_guard<std::mutex> lock(framesMutex_);
    for (const Frame* f : frames_)
        if (f == tFrame) return f->abort;
    // A thread the plug-in spawned: any frame of this instance asked to abort.
    for (const Frame* f : frames_)
        if (f->abort) return true;
    return false;
}

// Turns the source's pixel bounds into canonical coordinates, where only x is stretched by the
// pixel aspect: left side 10, width 100 and aspect 2 give x from 20 to 220. Without a source *rod
// is left untouched, and regionOfDefinitionAction relies on that for its zero fallback.
bool Instance::sourceRegion(OfxRectD* rod) const {
    if (source_.pixels.empty()) return false;
    *rod = {sourceX1_ * pixelAspect_, double(sourceY1_), (sourceX1_ + source_.width) * pixelAspect_,
            double(sourceY1_ + source_.height)};
    return true;
}

// The output clip answers with the region of the frame under way, or with the source's region when
// no frame is; it fails only when there is neither. An unconnected source and clips of other names
// get an empty region with an OK status.
OfxStatus Instance::clipRegionOfDefinition(Clip& clip, double time, OfxRectD* rod) {
    if (clip.name() == kOfxImageEffectOutputClipName) {
        if (Frame* frame = findFrame(time)) {
            *rod = frame->rod;
            return kOfxStatOK;
        }
        return sourceRegion(rod) ? kOfxStatOK : kOfxStatFailed;
    }
    if (clip.name() == kOfxImageEffectSimpleSourceClipName && sourceConnected_ && sourceRegion(rod))
        return kOfxStatOK;
    *rod = {0, 0, 0, 0};
    return kOfxStatOK;
}

// Looks first for the calling thread's own frame, which is right whatever time is asked for.
// Returns null only when no frame of this instance is registered, and clipImage then fails.
Instance::Frame* Instance::findFrame(double time) {
    std::lock_guard<std::mutex> lock(framesMutex_);
    for (Frame* f : frames_)
        if (f == tFrame) return f;
    // Helper threads have no frame of their own, so they are matched by exact time. If no time
    // matches, the frame registered earliest serves, so that a request for a neighbouring time
    // still gets an answer.
    for (Frame* f : frames_)
        if (f->time == time) return f;
    return frames_.empty() ? nullptr : frames_.front();
}

// The connected source at the render scale: output pixel X takes source pixel floor((X + 0.5) / scale).
// Empty at scale 1, where the source itself serves.
HostImage Instance::proxySource(double scale, OfxRectI* bounds) const {
    // The sides are already in pixels, hence the aspect of 1.0. The bounds are worked out before
    // the early return because sourceBuffer needs them at scale 1 too.
    const OfxRectD full = {double(sourceX1_), double(sourceY1_), double(sourceX1_ + source_.width),
                           double(sourceY1_ + source_.height)};
    pixelBounds(full, scale, 1.0, bounds);
    if (scale == 1.0) return HostImage();
    HostImage proxy;
    std::string error;
    if (!AllocateImage(bounds->x2 - bounds->x1, bounds->y2 - bounds->y1, source_.channels, source_.depth,
                       &proxy, &error))
        throw std::bad_alloc();
    const size_t pixel = proxy.pixelBytes();
    for (int r = 0; r < proxy.height; ++r) {
        // Row 0 of a HostImage is the top one while y grows upwards, so r = 0 stands for y2 - 1.
        const int y = bounds->y2 - 1 - r;  // pixel row at the scale
        // The clamp is needed because the bounds are rounded outwards. Five source rows from 0 at
        // scale 0.5 give three proxy rows; for y = 2 the formula yields row 5, which is pulled
        // back to 4, the last one.
        const int sy =
            std::min(std::max(int(std::floor((y + 0.5) / scale)), sourceY1_), sourceY1_ + source_.height - 1);
        const unsigned char* from = source_.row(source_.height - 1 - (sy - sourceY1_));
        for (int c = 0; c < proxy.width; ++c) {
            const int x = bounds->x1 + c;
            const int sx = std::min(std::max(int(std::floor((x + 0.5) / scale)), sourceX1_),
                                    sourceX1_ + source_.width - 1);
            std::memcpy(proxy.row(r) + c * pixel, from + size_t(sx - sourceX1_) * pixel, pixel);
        }
    }
    return proxy;
}

// Keeps one converted source per instance, shared by the frames that ask for the same scale and
// layout. The lock is held while the buffer is built, so a second frame waits and reuses it
// instead of building its own. *seconds is written only when a buffer is built; on a hit the frame
// keeps its initial 0.
std::shared_ptr<ImageBuffer> Instance::sourceBuffer(double scale, const ImageLayout& layout, double* seconds) {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    if (sourceBuffer_ && sourceBufferScale_ == scale && sourceBufferLayout_ == layout) return sourceBuffer_;
    const auto start = std::chrono::steady_clock::now();
    // If proxySource then runs out of memory, no buffer is left, and the next call builds one
    // afresh.
    sourceBuffer_.reset();  // frames still holding it keep it alive; the memory goes with the last
    OfxRectI bounds;
    const HostImage proxy = proxySource(scale, &bounds);
    // At scale 1 the proxy is empty and the source's own pixels are read, which saves a copy.
    const HostImage& pixels = scale == 1.0 ? source_ : proxy;
    sourceBuffer_ = std::make_shared<ImageBuffer>(bounds, pixels.depth, pixels.channels, layout);
    sourceBuffer_->fill(pixels);
    sourceBufferScale_ = scale;
    sourceBufferLayout_ = layout;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sourceBuffer_;
}

// A spare output buffer of the bounds and layout, or a new one; spares of other sizes are freed first.
std::unique_ptr<ImageBuffer> Instance::takeOutput(const OfxRectI& bounds, const ImageLayout& layout) {
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        for (auto it = spareOutputs_.begin(); it != spareOutputs_.end(); ++it)
            if ((*it)->fits(bounds, source_.depth, source_.channels, layout)) {
                std::unique_ptr<ImageBuffer> buffer = std::move(*it);
                spareOutputs_.erase(it);
                return buffer;
            }
        // No spare fits, so the size or format has changed. Freeing them before the allocation
        // below keeps old and new buffers from being in memory together.
        spareOutputs_.clear();
    }
    // Allocated outside the lock, so that other frames can use the buffers meanwhile.
    return std::make_unique<ImageBuffer>(bounds, source_.depth, source_.channels, layout);
}

// Takes back the buffer render() has finished with. It is null when the render failed before
// takeOutput.
void Instance::keepOutput(std::unique_ptr<ImageBuffer> buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(buffersMutex_);
    spareOutputs_.push_back(std::move(buffer));
}

// Hands the plug-in an image of the output or the source for the frame found by findFrame. The
// source is the same picture at any time; the time only helps to choose the frame and becomes part
// of the image's id. The FetchedImage describes a buffer that the frame keeps, so images must be
// released before the frame goes.
OfxStatus Instance::clipImage(Clip& clip, double time, OfxPropertySetHandle* image) {
    Frame* frame = findFrame(time);
    if (!frame) return kOfxStatFailed;
    ImageBuffer* buffer = nullptr;
    if (clip.name() == kOfxImageEffectOutputClipName) {
        buffer = frame->output.get();
    } else if (clip.name() == kOfxImageEffectSimpleSourceClipName && sourceConnected_) {
        // Several threads of one render may ask at once; the lock lets the first fetch the buffer
        // and the others reuse it. sourceBuffer takes buffersMutex_ inside this lock, so code that
        // holds buffersMutex_ must not wait for a frame's mutex.
        std::lock_guard<std::mutex> lock(frame->mutex);
        if (!frame->source) frame->source = sourceBuffer(frame->scale, frame->layout, &frame->sourceSeconds);
        buffer = frame->source.get();
    }
    // Reached for an unconnected source, for clips of other names, and for the output clip before
    // renderFrame has taken a buffer.
    if (!buffer) return kOfxStatFailed;
    auto fetched = std::make_unique<FetchedImage>();
    fetched->frame = frame;
    const std::string id = clip.name() + "@" + std::to_string(time);
    DefineImageProps(fetched->props, *buffer, buffer->bounds(), pixelAspect_, frame->scale,
                     clip.props().getString(kOfxImageEffectPropPreMultiplication).c_str(), id);
    // Read before the move below. The FetchedImage itself stays where it is when its unique_ptr
    // moves, so the pointer remains valid as key and handle.
    PropertySet* props = &fetched->props;
    {
        std::lock_guard<std::mutex> lock(framesMutex_);
        images_.emplace(props, std::move(fetched));
    }
    {
        // Registered last, so that a handle found in gImages already has its image in images_.
        // ReleaseImage undoes the two steps in reverse.
        std::lock_guard<std::mutex> lock(gImagesMutex);
        gImages.emplace(props, this);
    }
    *image = props->handle();
    return kOfxStatOK;
}

// The handle serves only as a key and is not dereferenced, so one that is unknown or already
// released just returns false. Finding and erasing under one lock means that of two threads
// releasing the same handle, one succeeds.
bool Instance::ReleaseImage(OfxPropertySetHandle handle) {
    auto* props = reinterpret_cast<PropertySet*>(handle);
    Instance* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(gImagesMutex);
        auto it = gImages.find(props);
        if (it == gImages.end()) return false;
        instance = it->second;
        gImages.erase(it);
    }
    std::lock_guard<std::mutex> lock(instance->framesMutex_);
    instance->images_.erase(props);
    return true;
}

// Releases what is still out for the frame and returns how many images that was. The handles are
// collected first because ReleaseImage locks framesMutex_ itself and erases from images_, which
// would deadlock and break the loop if called inside it.
int Instance::releaseFrameImages(Frame& frame) {
    std::vector<PropertySet*> left;
    {
        std::lock_guard<std::mutex> lock(framesMutex_);
        for (const auto& image : images_)
            if (image.second->frame == &frame) left.push_back(image.first);
    }
    for (PropertySet* props : left) ReleaseImage(props->handle());
    return int(left.size());
}

// The answer is preset to the source's region, so a plug-in that returns OK without writing one
// gets that region. Any status other than OK, the default reply included, also gives the source's
// region, and what the plug-in wrote is ignored.
OfxStatus Instance::regionOfDefinitionAction(double time, double scale, OfxRectD* rod) {
    PropertySet in, out;
    in.defineDouble(kOfxPropTime, {time});
    in.defineDouble(kOfxImageEffectPropRenderScale, {scale, scale});
    makeReadOnly(in);
    OfxRectD fallback = {0, 0, 0, 0};
    sourceRegion(&fallback);
    out.defineDouble(kOfxImageEffectPropRegionOfDefinition,
                     {fallback.x1, fallback.y1, fallback.x2, fallback.y2});
    const OfxStatus status = call(kOfxImageEffectActionGetRegionOfDefinition, &in, &out);
    const std::vector<double> r = out.getDoubles(kOfxImageEffectPropRegionOfDefinition);
    *rod = status == kOfxStatOK ? clipInfinite({r[0], r[1], r[2], r[3]}, effect_->props()) : fallback;
    return status;
}

bool Instance::regionOfDefinition(double time, double scale, OfxRectD* rod, std::string* error) {
    currentTime_ = time;
    const OfxStatus status = regionOfDefinitionAction(time, scale, rod);
    // The default reply counts as success, with the source's region as the answer. Without a
    // source that region is empty, and outputRegion turns it down.
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
        *error = "the region-of-definition action failed (" + StatusName(status) + ")";
        return false;
    }
    return true;
}

// Finds the output region of the frame; false with a message when the plug-in fails or answers a
// region the host cannot make an image of.
bool Instance::outputRegion(Frame& frame, std::string* error) {
    if (!regionOfDefinition(frame.time, frame.scale, &frame.rod, error)) return false;
    // The order matters: validRect rejects infinite and NaN sides, then pixelBounds fills
    // frame.bounds and ensures positive sides. Only after that can the sides be cast to size_t
    // without a negative one wrapping round.
    if (!validRect(frame.rod) || !pixelBounds(frame.rod, frame.scale, pixelAspect_, &frame.bounds) ||
        size_t(frame.bounds.x2 - frame.bounds.x1) * size_t(frame.bounds.y2 - frame.bounds.y1) *
                source_.pixelBytes() >
            kMaxImageBytes) {
        *error = "the region of definition is empty or too large for an image";
        return false;
    }
    return true;
}

void Instance::clipPreferences() {
    PropertySet out;
    // Each property name is a prefix followed by the clip's name, so one set can hold separate
    // entries for all clips. The presets are the clips' current components and depth.
    for (const auto& clip : effect_->clips()) {
        const PropertySet& p = clip->props();
        out.defineString(std::string(kOfxImageClipPropComponents_) + clip->name(),
                         {p.getString(kOfxImageEffectPropComponents)});
        out.defineString(std::string(kOfxImageClipPropDepth_) + clip->name(),
                         {p.getString(kOfxImageEffectPropPixelDepth)});
        out.defineDouble(std::string(kOfxImageClipPropPAR_) + clip->name(), {pixelAspect_});
    }
    out.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
    out.defineString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    out.defineString(kOfxImageEffectPropPreMultiplication, {kOfxImageUnPreMultiplied});
    out.defineInt(kOfxImageClipPropContinuousSamples, {0});
    out.defineInt(kOfxImageEffectFrameVarying, {0});
    call(kOfxImageEffectActionGetClipPreferences, nullptr, &out);
}

// The frame must have been through outputRegion, since its bounds become the render window.
bool Instance::identity(Frame& frame, std::string* clip, double* identityTime) {
    PropertySet in, out;
    defineRenderArgs(in, frame.time, frame.scale, frame.bounds);
    makeReadOnly(in);
    out.defineString(kOfxPropName, {""});
    out.defineDouble(kOfxPropTime, {frame.time});
    if (call(kOfxImageEffectActionIsIdentity, &in, &out) != kOfxStatOK) return false;
    *clip = out.getString(kOfxPropName);
    *identityTime = out.getDouble(kOfxPropTime, 0, frame.time);
    // The name was preset to empty, so an OK answer that names no clip is not an identity. Neither
    // is one that names the output itself or a clip the effect does not have.
    return !clip->empty() && clip->compare(kOfxImageEffectOutputClipName) != 0 && effect_->findClip(*clip);
}

// Finds the region first because the action needs a render window. If that fails the answer is
// simply false, and the message is dropped.
bool Instance::isIdentity(double time, double scale, std::string* clip, double* identityTime) {
    Frame frame;
    frame.time = time;
    frame.scale = scale;
    std::string error;
    if (!outputRegion(frame, &error)) return false;
    return identity(frame, clip, identityTime);
}

// Registers a frame as under way on this thread for as long as it lives.
class Instance::FrameScope {
  public:
    // The previous frame is kept so that a render nested in another on the same thread gives the
    // outer one its place back. tFrame is set last, so it stays unchanged if push_back throws.
    FrameScope(Instance& instance, Frame& frame) : instance_(instance), frame_(frame), previous_(tFrame) {
        std::lock_guard<std::mutex> lock(instance_.framesMutex_);
        instance_.frames_.push_back(&frame_);
        tFrame = &frame_;
    }
    // Runs also when renderFrame throws. The images go first, while the frame they point to is
    // still registered, and before the lock, because releaseFrameImages takes framesMutex_ itself.
    ~FrameScope() {
        instance_.releaseFrameImages(frame_);
        std::lock_guard<std::mutex> lock(instance_.framesMutex_);
        instance_.frames_.erase(std::find(instance_.frames_.begin(), instance_.frames_.end(), &frame_));
        tFrame = previous_;
    }

  private:
    Instance& instance_;
    Frame& frame_;
    Frame* previous_;
};

RenderResult Instance::render(const RenderOptions& options) {
    RenderResult result;
    render(options, &result);
    return result;
}

void Instance::render(const RenderOptions& options, RenderResult* into) {
    // Taken out before *into is reset, so that the caller's image can be passed to copyTo below.
    HostImage storage = std::move(into->output);
    *into = RenderResult();
    RenderResult& result = *into;
    // Written as a negated range so that a NaN scale is refused too.
    if (!(options.renderScale > 0.0 && options.renderScale <= 1.0) || !std::isfinite(options.time)) {
        result.error = "render scale must be in (0, 1] and the time finite";
        return;
    }
    const std::string safety = effect_->props().getString(kOfxImageEffectPluginRenderThreadSafety);
    // Held until the function returns. An unsafe plug-in shares one mutex through plugin_, a fully
    // safe one takes none, and any other value, an unknown one included, allows one render at a
    // time per instance.
    std::unique_lock<std::mutex> serial;
    if (safety == kOfxImageEffectRenderUnsafe)
        serial = std::unique_lock<std::mutex>(plugin_->unsafeRenderMutex());
    else if (safety != kOfxImageEffectRenderFullySafe)
        serial = std::unique_lock<std::mutex>(renderMutex_);

    Frame frame;
    frame.time = options.time;
    frame.scale = options.renderScale;
    frame.layout = options.layout;
    frame.abort = options.abort;
    currentTime_ = options.time;
    try {
        // The scope ends inside the try block, so the frame is out of frames_ and its images are
        // gone before the output is copied. The frame outlives the scope because its output buffer
        // is still needed.
        FrameScope scope(*this, frame);
        renderFrame(frame, &result);
        // Counted here, before the scope ends, so that images the plug-in forgot are reported. The
        // scope's own release then finds nothing left, unless an exception skipped this line.
        result.imagesNotReleased = releaseFrameImages(frame);
    } catch (const std::bad_alloc&) {
        result.error = "out of memory";
    }
    if (result.error.empty() && frame.output) {
        frame.output->copyTo(&storage);
        // The buffer has the format of source_, the result must have sourceDepth_ and
        // sourceChannels_. When they agree, the pixels are moved without a conversion.
        const bool sameFormat =
            sourceDepth_ == frame.output->depth() && sourceChannels_ == frame.output->channels();
        result.output = sameFormat ? std::move(storage) : ConvertImage(storage, sourceDepth_, sourceChannels_);
        result.ok = true;
    }
    // Comes after the copy, because another render may take the buffer as soon as it is a spare.
    // Failed renders give theirs back as well.
    keepOutput(std::move(frame.output));
}

void Instance::renderFrame(Frame& frame, RenderResult* result) {
    clipPreferences();
    PropertySet sequence;
    sequence.defineDouble(kOfxImageEffectPropFrameRange, {frame.time, frame.time});
    sequence.defineDouble(kOfxImageEffectPropFrameStep, {1.0});
    sequence.defineInt(kOfxPropIsInteractive, {0});
    sequence.defineDouble(kOfxImageEffectPropRenderScale, {frame.scale, frame.scale});
    sequence.defineInt(kOfxImageEffectPropSequentialRenderStatus, {0});
    sequence.defineInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
    makeReadOnly(sequence);
    // Each render is a sequence of a single frame. OK and the default reply both let it go on; any
    // other answer returns without sending the end action.
    const OfxStatus begin = call(kOfxImageEffectActionBeginSequenceRender, &sequence, nullptr);
    if (begin != kOfxStatOK && begin != kOfxStatReplyDefault) {
        result->error = "the begin-sequence action failed (" + StatusName(begin) + ")";
        return;
    }
    if (outputRegion(frame, &result->error)) {
        result->regionOfDefinition = frame.rod;
        result->outputBounds = frame.bounds;
        result->sourceRegionOfInterest = regionsOfInterest(frame);
        // Taken before the identity question, since both branches write to it: copyIdentity
        // directly, the render action through clipImage.
        frame.output = takeOutput(frame.bounds, frame.layout);
        std::string clip;
        double identityTime = frame.time;
        if (identity(frame, &clip, &identityTime)) {
            result->identity = true;
            copyIdentity(frame, clip, identityTime);
        } else {
            PropertySet renderArgs;
            defineRenderArgs(renderArgs, frame.time, frame.scale, frame.bounds);
            renderArgs.defineInt(kOfxImageEffectPropSequentialRenderStatus, {0});
            renderArgs.defineInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
            renderArgs.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
            makeReadOnly(renderArgs);
            const auto start = std::chrono::steady_clock::now();
            const OfxStatus status = call(kOfxImageEffectActionRender, &renderArgs, nullptr);
            result->renderActionSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // clipImage writes sourceSeconds under this mutex, possibly on another thread. The
            // value is 0 when the source came from the instance's kept buffer. Time spent on it
            // during the render action is part of renderActionSeconds too.
            std::lock_guard<std::mutex> lock(frame.mutex);
            result->sourceImageSeconds = frame.sourceSeconds;
            // Unlike the begin action, the default reply is an error here, because nothing else
            // would fill the output.
            if (status != kOfxStatOK) result->error = "the render action failed (" + StatusName(status) + ")";
        }
    }
    // Sent after a failed region or render action too, so that a sequence that was begun is also
    // ended.
    call(kOfxImageEffectActionEndSequenceRender, &sequence, nullptr);
}

// Asks for the regions of interest of every input clip, each defaulting to the whole output region, and
// returns the source's answer.
OfxRectD Instance::regionsOfInterest(const Frame& frame) {
    PropertySet in, out;
    const OfxRectD& r = frame.rod;
    in.defineDouble(kOfxPropTime, {frame.time});
    in.defineDouble(kOfxImageEffectPropRenderScale, {frame.scale, frame.scale});
    in.defineDouble(kOfxImageEffectPropRegionOfInterest, {r.x1, r.y1, r.x2, r.y2});
    makeReadOnly(in);
    for (const auto& clip : effect_->clips())
        if (clip->name() != kOfxImageEffectOutputClipName)
            out.defineDouble(std::string(kOfxImageClipPropRoI_) + clip->name(), {r.x1, r.y1, r.x2, r.y2});
    // The status is not needed: where the plug-in writes nothing, the preset regions stand.
    call(kOfxImageEffectActionGetRegionsOfInterest, &in, &out);
    const std::vector<double> roi =
        out.getDoubles(std::string(kOfxImageClipPropRoI_) + kOfxImageEffectSimpleSourceClipName);
    // An effect without a source clip has no such property in the set, which gives the empty
    // region.
    return roi.size() == 4 ? OfxRectD{roi[0], roi[1], roi[2], roi[3]} : OfxRectD{0, 0, 0, 0};
}

// What a host does for an identity answer: the named clip's image at the time, copied where it overlaps.
void Instance::copyIdentity(Frame& frame, const std::string& clip, double time) {
    OfxPropertySetHandle image = nullptr;
    Clip* from = effect_->findClip(clip);
    // This thread's own frame is the one passed in, so clipImage fills frame.source whatever the
    // time is. identity() has already ruled out the output clip.
    if (!from || clipImage(*from, time, &image) != kOfxStatOK) return;
    {
        // Locked only now, because clipImage takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(frame.mutex);
        frame.output->clear();  // a reused buffer holds the last render
        copyOverlap(*frame.source, *frame.output);
    }
    // Released at once, so that the host's own image is not counted among those the plug-in left
    // behind.
    ReleaseImage(image);
}

}  // namespace ofxhost
