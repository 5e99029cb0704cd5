// One instance of a plug-in in a context, as a host application would drive it: parameters set in a
// project or edited by the user, one source image connected, frames rendered.
//
// The connected source is the full-resolution image; a render at scale s hands the plug-in the source
// resampled to s (nearest pixel) and returns the output at that scale. Canonical coordinates are
// full-resolution pixels with x multiplied by the pixel aspect; y points up; the source's top row is
// pixel row y1 + height - 1.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/HostImage.h"
#include "Plugins/OpenFX/Host/ImageBuffer.h"
#include "Plugins/OpenFX/Host/MessageLog.h"

namespace ofxhost {

struct RenderOptions {
    double time = 0.0;
    double renderScale = 1.0;  // in (0, 1]
    ImageLayout layout;        // of every image handed to the plug-in
    bool abort = false;        // the abort query answers yes from the start
};

struct RenderResult {
    bool ok = false;
    std::string error;                  // one line when not ok
    HostImage output;                   // the source's depth and channels, top row first
    OfxRectI outputBounds{};            // pixels at the render scale
    OfxRectD regionOfDefinition{};      // canonical
    OfxRectD sourceRegionOfInterest{};  // canonical, as the plug-in asked
    bool identity = false;              // the plug-in answered is-identity and the host copied the source
    int imagesNotReleased = 0;          // fetched and never released (the host frees them)
    double renderActionSeconds = 0;     // the time of the render action
    double sourceImageSeconds = 0;      // of which the host spent making the source image it handed out
};

class Instance {
  public:
    ~Instance();  // destroy-instance action when create succeeded
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    OfxStatus createStatus() const { return createStatus_; }
    const std::string& context() const { return context_; }
    Plugin& plugin() const { return *plugin_; }
    Effect& effect() { return *effect_; }
    // Messages posted on this instance and every action sent to it, with answers.
    MessageLog& log() { return log_; }

    // Parameters. Changes run on the main thread; reads are safe from any thread.
    Param* param(const std::string& name) const;
    // Sets a value as a loaded project would: no action is sent. False with a one-line message for an
    // unknown parameter, one without a value, or a value of the wrong shape or outside its choices
    // (numbers are clamped to the range). With keys present, the key at time 0 is set.
    bool setValue(const std::string& name, ParamValue value, std::string* error);
    bool setKey(const std::string& name, double time, ParamValue value, std::string* error);
    // A user edit at time: the value is set (a key at time when keyed), then begin-instance-changed,
    // instance-changed and end-instance-changed with reason user-edited; a push button is only pressed.
    // Changes the plug-in makes meanwhile are sent back once afterwards with reason plug-in-edited.
    bool edit(const std::string& name, ParamValue value, double time, std::string* error);
    // The same from text: numbers, 2D values as "x,y", choices by index or label, booleans 0 or 1;
    // numbers outside the range are refused rather than clamped.
    bool setFromText(const std::string& name, const std::string& text, std::string* error);
    bool editFromText(const std::string& name, const std::string& text, double time, std::string* error);
    ParamValue value(const std::string& name, double time) const;  // empty for an unknown name
    std::vector<double> keyTimes(const std::string& name) const;

    // Undo blocks the plug-in opened, oldest first; undo reverts the newest block not yet undone.
    std::vector<EditBlock> editBlocks() const;
    bool undo();

    // The source clip: connected with this image (copied), its pixel aspect and the pixel position of
    // its lower-left corner (each within +-kMaxImageSide). The output clip takes the same format, and the
    // project the image's canonical size (normalised spatial defaults follow it). Not while renders run.
    void connectSource(const HostImage& image, double pixelAspect = 1.0, int x1 = 0, int y1 = 0);
    // Leaves the format in place but reports the clip unconnected and hands out no images.
    void setSourceConnected(bool connected);

    // The whole sequence for one frame: clip preferences, begin sequence, region of definition, regions
    // of interest, is-identity, render (or the identity copy), end sequence. Safe from several threads
    // when the plug-in says it is; otherwise renders are serialised as it declared. An infinite side of
    // the region of definition (kOfxFlagInfiniteMin or Max) stops at the project extent.
    //
    // The host keeps its image buffers between renders as a production host does: the source handed
    // out is made once per connected source, scale and layout, and output buffers of the same size and
    // layout are handed out again without clearing (the plug-in writes every pixel of its window).
    RenderResult render(const RenderOptions& options);
    // The same into a result whose output image's storage is reused when it is as large.
    void render(const RenderOptions& options, RenderResult* result);
    // The region-of-definition and is-identity actions alone. regionOfDefinition gives the plug-in's
    // answer (infinite sides clipped) or the host default; isIdentity true when the plug-in named a clip.
    bool regionOfDefinition(double time, double scale, OfxRectD* rod, std::string* error);
    bool isIdentity(double time, double scale, std::string* clip, double* identityTime);
    // Makes the abort query answer yes (or no again) for renders under way and to come.
    void requestAbort(bool abort) { abortRequested_ = abort; }

    // For the suites.
    double currentTime() const { return currentTime_; }
    void setCurrentTime(double time) { currentTime_ = time; }
    bool aborted() const;
    OfxStatus clipImage(Clip& clip, double time, OfxPropertySetHandle* image);
    OfxStatus clipRegionOfDefinition(Clip& clip, double time, OfxRectD* rod);
    // Around every change the plug-in makes to a parameter: before refuses changes from render actions
    // (kOfxStatFailed) and saves the state for an open undo block; after queues the change notice.
    OfxStatus beforePluginChange(Param& param);
    void afterPluginChange(Param& param);
    OfxStatus editBegin(const std::string& name);
    OfxStatus editEnd();
    // Releases an image handed out by clipImage; false for anything else.
    static bool ReleaseImage(OfxPropertySetHandle image);

    // Host-internal records of frames under way and images handed out (InstanceFrame.h).
    struct Frame;
    struct FetchedImage;
    class FrameScope;

  private:
    friend class Plugin;

    Instance(std::shared_ptr<Plugin> plugin, const Effect& contextDescriptor, const std::string& context,
             OfxPointD projectSize);
    void setProject(OfxPointD size);
    void convertSpatialDefaults();
    OfxStatus call(const char* action, PropertySet* in, PropertySet* out);
    bool applyValue(Param& param, ParamValue value, bool keyed, double time, std::string* error);
    void sendChanged(const std::vector<std::string>& names, const char* reason, double time);
    bool sourceRegion(OfxRectD* rod) const;
    bool outputRegion(Frame& frame, std::string* error);
    OfxStatus regionOfDefinitionAction(double time, double scale, OfxRectD* rod);
    void clipPreferences();
    bool identity(Frame& frame, std::string* clip, double* identityTime);
    void renderFrame(Frame& frame, RenderResult* result);
    OfxRectD regionsOfInterest(const Frame& frame);
    void copyIdentity(Frame& frame, const std::string& clip, double time);
    HostImage proxySource(double scale, OfxRectI* bounds) const;
    std::shared_ptr<ImageBuffer> sourceBuffer(double scale, const ImageLayout& layout, double* seconds);
    std::unique_ptr<ImageBuffer> takeOutput(const OfxRectI& bounds, const ImageLayout& layout);
    void keepOutput(std::unique_ptr<ImageBuffer> buffer);
    Frame* findFrame(double time);
    int releaseFrameImages(Frame& frame);

    std::shared_ptr<Plugin> plugin_;
    std::string context_;
    std::unique_ptr<Effect> effect_;
    MessageLog log_;
    OfxStatus createStatus_ = kOfxStatFailed;
    std::atomic<double> currentTime_{0.0};
    std::atomic<bool> abortRequested_{false};
    std::mutex renderMutex_;

    // The connected source: as given, and in the format handed to the plug-in.
    PixelDepth sourceDepth_ = PixelDepth::Float;
    int sourceChannels_ = 4;
    HostImage source_;
    double pixelAspect_ = 1.0;
    int sourceX1_ = 0, sourceY1_ = 0;
    bool sourceConnected_ = false;

    // Buffers kept between renders: the source as last handed out, and output buffers not in use.
    std::mutex buffersMutex_;
    std::shared_ptr<ImageBuffer> sourceBuffer_;
    double sourceBufferScale_ = 0;
    ImageLayout sourceBufferLayout_;
    std::vector<std::unique_ptr<ImageBuffer>> spareOutputs_;

    mutable std::mutex framesMutex_;
    std::vector<Frame*> frames_;
    std::map<PropertySet*, std::unique_ptr<FetchedImage>> images_;

    mutable std::mutex editMutex_;
    int changeDepth_ = 0;  // instance-changed actions under way
    std::vector<std::string> pluginEdited_;
    int editDepth_ = 0;
    std::vector<EditBlock> blocks_;
    std::vector<std::map<std::string, ParamState>> blockStates_;  // before each block's first changes
};

}  // namespace ofxhost
