#pragma once
// The core's one abstract image: width, height, pixel storage of one of eight kinds (8-bit, 16-bit,
// half or float samples; three colour channels or one), an optional alpha plane and a metadata
// dictionary.
//
// Rules of the whole family:
// - Rows are counted from the top (row 0 is the top row) whatever the storage order.
// - Pixel operations take (x, y, n, buffer): n pixels of row y from column x, in an exchange format:
//   8-bit colour rows (blue, green, red bytes), Pixel (red, green, blue words; the fourth word
//   carries nothing), FPixel (red, green, blue floats), 16-bit colour rows (blue, green, red words),
//   half colour rows (red, green, blue) and single-channel byte, word and float rows. Storage
//   buffers do not check bounds: callers keep 0 <= x, x + n <= width and 0 <= y < height.
// - Integer to float multiplies by 1 / (Scaling() * K), K = 255 or 65535; float to integer is
//   rint(min(K, max(0, v * (Scaling() * K)))) with ties to even and NaN giving 0; 8 to 16 bits
//   multiplies by 257, 16 to 8 bits takes the high byte; colour read as mono is (R + 2G + B) / 4;
//   colour written into a single-channel buffer keeps green; mono read as colour fills all three.
// - A new buffer has reference count 0 and belongs to its maker. Sharers take references with
//   AddRef (interlocked) and give them back with Release, which deletes the buffer when the count
//   falls to 0 or below. Counts are the only thread-safe state: several threads may read one
//   buffer, a writer needs it to itself.
// - The alpha plane is width * height bytes, rows top-down without padding, 0 transparent to 255
//   opaque.

#include <Imath/half.h>

#include <cstdint>

#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Rin/BitmapInfo.h"

class MetaDict;

// Colour channel selector.
enum Channel : int { kChannelRed = 0, kChannelGreen = 1, kChannelBlue = 2 };

// One 8-bit colour: blue, green, red.
struct BGR8 {
    uint8_t b;
    uint8_t g;
    uint8_t r;
};

// Sample types of images and of their sources.
enum SampleType : int { kSample8 = 0, kSample16 = 1, kSampleHalf = 2, kSampleFloat = 3 };

// The raw layout of a storage buffer, as the disk frame cache keeps it.
struct BAFFmt {
    int32_t sampleType;      // SampleType
    int32_t bytesPerSample;  // 1, 2, 2, 4
    int32_t channels;        // 3 or 1
    int32_t width;
    int32_t height;
    int32_t rowStrideBytes;
    int32_t hasAlpha;        // 1 when an alpha plane exists
    int32_t alphaRowStride;  // width with an alpha plane, else 0
};

class ImgBuffer {
  public:
    // Reference count 0, frame -1, no real owner, no alpha plane (mode 0, owned 1), source type -1,
    // no metadata.
    ImgBuffer(int width, int height);
    ImgBuffer(const ImgBuffer&) = delete;
    ImgBuffer& operator=(const ImgBuffer&) = delete;
    // Frees an owned alpha plane, gives back the reference on the real owner and deletes the
    // metadata.
    virtual ~ImgBuffer();

    // Interlocked; return the new count. Release deletes this buffer at 0 or below.
    int AddRef();
    int Release();

    // Storage buffers fill format (when non-null), store their pixel block and alpha plane
    // through the non-null pointers and return 1. Here: 0, nothing to describe.
    virtual int BAFFInfo(BAFFmt* format, void** pixels, void** alpha);
    // Storage buffers copy borrowed pixels and let go of the real owner. Here: nothing.
    virtual void EnsureOwned();
    // Copies a borrowed alpha plane into a block of this buffer's own. When memory runs out the
    // plane is dropped (alpha mode -1) rather than left borrowed.
    virtual void EnsureAlphaOwned();
    virtual ImgBuffer* RealOwner();
    // Takes a reference on owner (when non-null), then gives back the one on the current owner,
    // then stores owner: setting the same owner again keeps it alive.
    virtual void SetRealOwner(ImgBuffer* owner);
    // SampleType of the image as its source delivered it; -1 when not set.
    virtual int SourceType();
    virtual void SetSourceType(int type);
    virtual int Ok() const;
    virtual int Wid() const;
    virtual int Hei() const;
    // A new buffer of the same kind and size with its own pixels and alpha plane, the same source
    // type, frame and metadata, reference count 0 and no real owner. Never null.
    virtual ImgBuffer* Clone() = 0;

    virtual void GetPix(int x, int y, int n, unsigned char* out) const = 0;
    virtual void SetPix(int x, int y, int n, const unsigned char* in) = 0;
    virtual void GetPix(int x, int y, int n, Pixel* out) const = 0;
    virtual void SetPix(int x, int y, int n, const Pixel* in) = 0;
    // Here: through the Pixel operations in pieces of 16 pixels.
    virtual void GetPix(int x, int y, int n, FPixel* out) const;
    virtual void SetPix(int x, int y, int n, const FPixel* in);
    // 16-bit and half colour rows; here: nothing, the destination is left as it was.
    virtual void GetPix(int x, int y, int n, unsigned short* out) const;
    virtual void SetPix(int x, int y, int n, const unsigned short* in);
    virtual void GetPix(int x, int y, int n, half* out) const;
    virtual void SetPix(int x, int y, int n, const half* in);

    // The 8-bit value of one channel of the pixel at point (truncated toward zero; inside the
    // image). Here: read through the 8-bit GetPix; 0 for channels other than 0 to 2.
    virtual uint8_t GetSingleChannel(QvPoint point, Channel channel) const;
    // Float buffers: the factor tying stored values to integer full scale. Here 1.0 and nothing.
    virtual float Scaling() const;
    virtual void SetScaling(float scaling);
    // A Generic24's pixel block, laid out as the rows of a 24-bit bottom-up bitmap; else null.
    virtual void* QuickDIB();
    // Bytes of pixel storage; the RAM cache counts FrameSize() + AlphaSize().
    virtual int FrameSize() const = 0;

    // width * height with alpha mode 1, else 0.
    virtual int AlphaSize() const;
    virtual uint8_t* AlphaData();
    // Frees an owned plane; then without a plane: mode -1, owned 1; with one: mode 1 and owned as
    // given (a plane handed over owned must come from malloc).
    virtual void SetAlphaData(unsigned char* plane, int owned);
    // Frees an owned plane and sets the mode; mode 1 allocates a plane of Wid() * Hei() bytes with
    // undefined contents (mode -1 when memory runs out).
    virtual void SetAlphaMode(int mode);
    // The alpha mode: 0 none (construction), 1 plane present, -1 none, set explicitly.
    virtual int HasAlpha() const;
    // n alpha bytes of row y; 255 each without a plane.
    virtual void GetAlpha(int x, int y, int n, unsigned char* out) const;
    // Alpha at the pixel nearest point (ties to even), 0 to 1: 0.0 outside the image, 1.0 without
    // a plane.
    virtual double GetAlpha(QvPoint point) const;
    // Stores in[0], in[4], in[8] ... into n pixels of row y; nothing without a plane.
    virtual void SetAlphaFromSparse(int x, int y, int n, const unsigned char* in);
    // Copies n bytes into row y; nothing without a plane.
    virtual void SetAlpha(int x, int y, int n, const unsigned char* in);
    // The alpha picture: a 24-bit bottom-up bitmap of Wid() x Hei() whose pixels repeat each byte
    // of the row GetAlpha in blue, green and red (row padding not written). The caller frees the
    // block with free. Returns 1; 0 with a null block when memory runs out.
    virtual int GetAlphaDIB(BITMAPINFOHEADER& header, void** block);

    // 0 integer samples, 1 half, 2 float.
    virtual int IsFloat() const;
    virtual bool Is16Bit() const = 0;
    // The region holding pixels: here (0, 0, width, height).
    virtual void GetROI(QvRect& rect) const;
    virtual int IsMonochrome() const;
    // Views hand over their inner image (and forget it) or lend it; here null.
    virtual ImgBuffer* Decapitate();
    virtual ImgBuffer* Rider();

    // Single-channel rows: 1 when done, 0 when this buffer does not support the format (the
    // destination is then untouched). Here 0, except that every buffer reads as mono float.
    virtual int GetMonoPix(int x, int y, int n, unsigned char* out) const;
    virtual int SetMonoPix(int x, int y, int n, const unsigned char* in);
    virtual int GetMonoPix(int x, int y, int n, unsigned short* out) const;
    virtual int SetMonoPix(int x, int y, int n, const unsigned short* in);
    virtual int GetMonoPix(int x, int y, int n, float* out) const = 0;
    virtual int SetMonoPix(int x, int y, int n, const float* in);

    // Metadata; without a dictionary there are no entries and every text is "". Entry indexes are
    // not range-checked.
    virtual int NMeta() const;
    virtual const char* MetaName(int i) const;
    virtual const char* MetaValue(int i) const;
    virtual const char* MetaValue(const char* name) const;
    virtual bool MetaPresent(const char* name) const;
    virtual void MetaAdd(const char* name, const char* value);
    // Nothing for null, this buffer, or a buffer without metadata.
    virtual void MetaImport(const ImgBuffer* other);
    virtual void MetaImport(const MetaDict* dict);

    volatile int32_t refCount = 0;
    int32_t frame = -1;  // shot frame shown; set by the producer of a prepared frame

  protected:
    // Gives copy this buffer's alpha plane (copied; mode -1 without one), source type, frame and
    // metadata; returns copy.
    ImgBuffer* FinishClone(ImgBuffer* copy) const;
    // Pixel address of (x, y) in a block of rows stride samples apart.
    template <class T>
    static T* At(T* block, int stride, int x, int y, int samplesPerPixel) {
        return block + static_cast<int64_t>(y) * stride + static_cast<int64_t>(x) * samplesPerPixel;
    }

    int32_t width;
    int32_t height;
    ImgBuffer* realOwner = nullptr;
    uint8_t* alpha = nullptr;
    int32_t alphaOwned = 1;
    int32_t alphaMode = 0;
    int32_t sourceType = -1;
    MetaDict* metadata = nullptr;

  private:
    void FreeAlpha();
};
