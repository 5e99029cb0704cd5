#pragma once
// Footage for tests: 16-bit frames of 6 x 5 pixels whose channel c of pixel (x, y) is
// 1000 y + 10 x + c, ten frames at 24 per second, the first numbered start.

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/Reader.h"

class GradientReader : public Reader {
  public:
    static constexpr int kWidth = 6, kHeight = 5;

    explicit GradientReader(int start = 0) : start(start) {}
    int OpenFile(const RString&) override { return 1; }
    int Wid() override { return kWidth; }
    int Hei() override { return kHeight; }
    double Rate() override { return 24; }
    double Aspect() override { return 1.2; }
    int Len() override { return 10; }
    char Type() override { return 'm'; }
    int SuggStart() override { return start; }
    ImgBuffer* GetImage(int, ReaderControl&) override {
        ImgBuffer* image = MakeGenericImgBuffer16(kWidth, kHeight, nullptr, 0);
        for (int y = 0; y < kHeight; ++y) {
            Pixel row[kWidth];
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c) row[x].c[c] = static_cast<uint16_t>(1000 * y + 10 * x + c);
            image->SetPix(0, y, kWidth, row);
        }
        return image;
    }

  private:
    int start;
};
