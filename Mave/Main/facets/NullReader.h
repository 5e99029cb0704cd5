#pragma once
// The reader that stands in for a shot without images: it opens without touching any file and hands
// out one-colour placeholder frames of 1920 by 1080 pixels.

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/Reader.h"

class NullReader : public Reader {
  public:
    // 1, for any name.
    int OpenFile(const RString& name) override;
    int Wid() override;
    int Hei() override;
    double Rate() override;
    // Wid() / Hei().
    double Aspect() override;
    int Len() override;
    char Type() override;
    // One reading thread.
    int MultiThread() override;
    // A new EmptyImgBuffer of Wid() by Hei() pixels in the colour, owned by the caller.
    ImgBuffer* GetImage(int frame, ReaderControl& request) override;

    BGR8 colour = {0, 0, 0};
    double rate = 24.0;
};
