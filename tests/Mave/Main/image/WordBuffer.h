/*
 * Keeps the pixels row after row in one vector, and the 8-bit, 16-bit and mono accessors reach
 * them through At, which checks no bounds, so callers must keep x + n within the row width.
 */
#pragma once
// A test image that keeps 16-bit Pixels (red, green, blue, spare) in a vector and leaves every other
// operation to the base class; it can report its destruction.

#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/SampleRules.h"

class WordBuffer : public ImgBuffer {
  public:
    using ImgBuffer::GetMonoPix;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    WordBuffer(int w, int h, bool* deleted = nullptr) : ImgBuffer(w, h), words(w * h), deleted(deleted) {}
    ~WordBuffer() override {
        if (deleted) *deleted = true;
    }
    ImgBuffer* Clone() override {
        // The copy is made without the deleted pointer, so destroying it leaves the original's
        // flag alone.
        WordBuffer* copy = new WordBuffer(Wid(), Hei());
        copy->words = words;
        return FinishClone(copy);
    }
    void GetPix(int x, int y, int n, unsigned char* out) const override {
        // Bytes run in the reverse of the stored channels: out[0] comes from c[2] and out[2] from
        // c[0].
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) out[3 * i + c] = High8(At(x + i, y).c[2 - c]);
    }
    void SetPix(int x, int y, int n, const unsigned char* in) override {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) At(x + i, y).c[2 - c] = Widen8(in[3 * i + c]);
    }
    void GetPix(int x, int y, int n, Pixel* out) const override {
        for (int i = 0; i < n; ++i) out[i] = At(x + i, y);
    }
    void SetPix(int x, int y, int n, const Pixel* in) override {
        for (int i = 0; i < n; ++i) At(x + i, y) = in[i];
    }
    // Four 16-bit channels take 8 bytes, so 10 by 4 pixels give 320.
    int FrameSize() const override { return Wid() * Hei() * 8; }
    bool Is16Bit() const override { return true; }
    int GetMonoPix(int x, int y, int n, float* out) const override {
        // Mono is the green channel alone, scaled so that 65535 becomes 1.
        for (int i = 0; i < n; ++i) out[i] = At(x + i, y).c[1] / 65535.0f;
        return 1;
    }

    Pixel& At(int x, int y) { return words[y * Wid() + x]; }
    const Pixel& At(int x, int y) const { return words[y * Wid() + x]; }

    std::vector<Pixel> words;
    bool* deleted;
};
