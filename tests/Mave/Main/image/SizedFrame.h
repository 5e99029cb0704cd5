#pragma once
// A frame that counts as bytes of storage in the RAM cache without holding them; it can report its
// destruction.

#include <atomic>

#include "Mave/Main/image/EmptyImgBuffer.h"

class SizedFrame : public EmptyImgBuffer {
  public:
    explicit SizedFrame(int bytes, std::atomic<int>* deleted = nullptr)
        : EmptyImgBuffer(1, 1, BGR8{0, 0, 0}), bytes(bytes), deleted(deleted) {}
    ~SizedFrame() override {
        if (deleted) ++*deleted;
    }
    int FrameSize() const override { return bytes; }

  private:
    int bytes;
    std::atomic<int>* deleted;
};
