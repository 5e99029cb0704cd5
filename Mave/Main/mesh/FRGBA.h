#pragma once
// A texel of an extracted texture: red, green and blue in the units of the frame's FPixel samples, and
// alpha from 0 (transparent) to 1 (opaque). The layout is that of the scene's DT_TEXTURE elements.

struct FRGBA {
    float r;
    float g;
    float b;
    float a;
};
static_assert(sizeof(FRGBA) == 16, "DT_TEXTURE element layout");
