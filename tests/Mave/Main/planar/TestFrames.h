#pragma once
// Frames of known content for the planar-image tests: sample value V(x, y, c) (c 0 red, 1 green,
// 2 blue) in the scale of each sample type, an alpha byte A(x, y), and a frame over a caller's
// raw block for layouts no storage buffer offers (half floats, top-down 8-bit colour).

#include <Imath/half.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"

enum class FrameKind { k8, k8TopDown, k16, kFloat, kHalf, kMono8, kMono16, kMonoFloat, kMonoHalf };

inline bool IsMono(FrameKind k) { return k >= FrameKind::kMono8; }
inline int SampleTypeOfKind(FrameKind k) {
    switch (k) {
        case FrameKind::k8:
        case FrameKind::k8TopDown:
        case FrameKind::kMono8:
            return kSample8;
        case FrameKind::k16:
        case FrameKind::kMono16:
            return kSample16;
        case FrameKind::kHalf:
        case FrameKind::kMonoHalf:
            return kSampleHalf;
        default:
            return kSampleFloat;
    }
}

// The stored value of channel c at (x, y) as a float (exact in every sample type).
inline float TestSample(FrameKind k, int x, int y, int c) {
    if (IsMono(k)) c = 1;
    const int v8 = (x * 7 + y * 13 + c * 50 + 3) % 256;
    switch (SampleTypeOfKind(k)) {
        case kSample8:
            return static_cast<float>(v8);
        case kSample16:
            return static_cast<float>(v8 * 256 + c);
        case kSampleHalf:
            return static_cast<float>(half(v8 / 255.0f * 2.0f - 0.5f));
        default:
            return v8 / 255.0f * 1.25f - 0.1f;
    }
}

inline unsigned char TestAlpha(int x, int y) { return static_cast<unsigned char>((x * 3 + y * 5) % 256); }

// A frame over its own raw block: one of the sample types, 1 or 3 channels (colour in blue, green,
// red for 8 and 16 bits, else red, green, blue), rows top-down, optional alpha plane.
class RawFrame : public ImgBuffer {
  public:
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;
    RawFrame(int w, int h, int sampleType, int channels, bool withAlpha) : ImgBuffer(w, h) {
        static const int kBytes[4] = {1, 2, 2, 4};
        fmt = BAFFmt{sampleType, kBytes[sampleType], channels, w, h, 0, withAlpha ? 1 : 0, withAlpha ? w : 0};
        fmt.rowStrideBytes = (w * channels + 5) * fmt.bytesPerSample;  // a few spare samples per row
        block.assign(static_cast<size_t>(fmt.rowStrideBytes) * h, 0);
        if (withAlpha) alphaPlane.assign(static_cast<size_t>(w) * h, 0);
    }
    int BAFFInfo(BAFFmt* format, void** pixels, void** alphaOut) override {
        if (format) *format = fmt;
        if (pixels) *pixels = block.data();
        if (alphaOut) *alphaOut = alphaPlane.empty() ? nullptr : alphaPlane.data();
        return 1;
    }
    ImgBuffer* Clone() override { return nullptr; }
    void GetPix(int, int, int, unsigned char*) const override {}
    void SetPix(int, int, int, const unsigned char*) override {}
    void GetPix(int, int, int, Pixel*) const override {}
    void SetPix(int, int, int, const Pixel*) override {}
    int FrameSize() const override { return static_cast<int>(block.size()); }
    bool Is16Bit() const override { return fmt.sampleType == kSample16; }
    int GetMonoPix(int, int, int, float*) const override { return 0; }

    BAFFmt fmt;
    std::vector<unsigned char> block;
    std::vector<unsigned char> alphaPlane;
};

// Writes sample value v of memory element e of pixel (x, y) into a raw top-down layout.
inline void PutRawSample(const BAFFmt& f, void* pixels, int x, int y, int e, float v) {
    char* p = static_cast<char*>(pixels) + int64_t{y} * f.rowStrideBytes +
              (int64_t{x} * f.channels + e) * f.bytesPerSample;
    switch (f.sampleType) {
        case kSample8:
            *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
            break;
        case kSample16:
            *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(v);
            break;
        case kSampleHalf:
            *reinterpret_cast<half*>(p) = half(v);
            break;
        default:
            *reinterpret_cast<float*>(p) = v;
            break;
    }
}

// A new frame of kind k and size w x h filled with TestSample (and TestAlpha when withAlpha).
inline ImgBuffer* MakeTestFrame(FrameKind k, int w, int h, bool withAlpha) {
    ImgBuffer* frame = nullptr;
    switch (k) {
        case FrameKind::k8:
            frame = MakeGenericImgBuffer(w, h, nullptr, 0);
            break;
        case FrameKind::k16:
            frame = MakeGenericImgBuffer16(w, h, nullptr, 0);
            break;
        case FrameKind::kFloat:
            frame = MakeGenericFloatImgBuffer(w, h, 1.0f, nullptr, 0);
            break;
        case FrameKind::kMono8:
            frame = MakeMonoImgBuffer(w, h, nullptr, 0);
            break;
        case FrameKind::kMono16:
            frame = MakeMonoImgBuffer16(w, h, nullptr, 0);
            break;
        case FrameKind::kMonoFloat:
            frame = MakeMonoFloatImgBuffer(w, h, 1.0f, nullptr, 0);
            break;
        case FrameKind::kMonoHalf:
            frame = new RawFrame(w, h, kSampleHalf, 1, false);
            break;
        case FrameKind::kHalf:
            frame = new RawFrame(w, h, kSampleHalf, 3, false);
            break;
        case FrameKind::k8TopDown:
            frame = new RawFrame(w, h, kSample8, 3, false);
            break;
    }
    if (withAlpha) {
        if (auto* raw = dynamic_cast<RawFrame*>(frame)) {
            raw->alphaPlane.assign(static_cast<size_t>(w) * h, 0);
            raw->fmt.hasAlpha = 1;
            raw->fmt.alphaRowStride = w;
        } else {
            frame->SetAlphaMode(1);
        }
        std::vector<unsigned char> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = TestAlpha(x, y);
            if (auto* raw = dynamic_cast<RawFrame*>(frame))
                memcpy(raw->alphaPlane.data() + int64_t{y} * w, row.data(), w);
            else
                frame->SetAlpha(0, y, w, row.data());
        }
    }
    if (k == FrameKind::k8) {  // bottom-up storage: filled through the top-down pixel rows
        std::vector<unsigned char> row(3 * w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + 2 - c] = static_cast<unsigned char>(TestSample(k, x, y, c));
            frame->SetPix(0, y, w, row.data());
        }
        return frame;
    }
    BAFFmt f;
    void* pixels = nullptr;
    frame->BAFFInfo(&f, &pixels, nullptr);
    const bool bgr = f.channels == 3 && f.sampleType <= kSample16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < f.channels; ++c)
                PutRawSample(f, pixels, x, y, bgr ? 2 - c : c, TestSample(k, x, y, f.channels == 1 ? 1 : c));
    return frame;
}
