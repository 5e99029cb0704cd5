/* Our declarations of the interleaved pixel records: components always in R, G, B, A order. */
#ifndef QV_OFX_PIXELS_H
#define QV_OFX_PIXELS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxRGBAColourB {
    unsigned char r, g, b, a;
} OfxRGBAColourB;
typedef struct OfxRGBAColourS {
    unsigned short r, g, b, a;
} OfxRGBAColourS;
typedef struct OfxRGBAColourF {
    float r, g, b, a;
} OfxRGBAColourF;
typedef struct OfxRGBAColourD {
    double r, g, b, a;
} OfxRGBAColourD;

typedef struct OfxRGBColourB {
    unsigned char r, g, b;
} OfxRGBColourB;
typedef struct OfxRGBColourS {
    unsigned short r, g, b;
} OfxRGBColourS;
typedef struct OfxRGBColourF {
    float r, g, b;
} OfxRGBColourF;
typedef struct OfxRGBColourD {
    double r, g, b;
} OfxRGBColourD;

#ifdef __cplusplus
}
#endif

#endif
