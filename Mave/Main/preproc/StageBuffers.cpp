/*
 * Helpers with which stages cut a rectangle to the image, carry its alpha across, show a smaller
 * result at full size and replace the old buffer.
 */
#include "Mave/Main/preproc/StageBuffers.h"

#include <algorithm>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"

ImgBuffer* PlaceInFrame(ImgBuffer* inner, int width, int height, int x, int y) {
    if (inner->Wid() == width && inner->Hei() == height) return inner;
    return EncapsulateImgBuffer(inner, width, height, x, y);
}

void CopyAlphaRows(ImgBuffer* source, const QvRect& rect, ImgBuffer* dest) {
    if (source->HasAlpha() != 1) return;
    dest->SetAlphaMode(1);
    const int n = rect.right - rect.left;
    // Tested after SetAlphaMode, so dest has its alpha plane even for an empty rectangle; a
    // negative n would make a huge vector size.
    if (n <= 0) return;
    std::vector<unsigned char> row(n);
    for (int y = rect.top; y < rect.bottom; ++y) {
        source->GetAlpha(rect.left, y, n, row.data());
        dest->SetAlpha(0, y - rect.top, n, row.data());
    }
}

ImgBuffer* HandOver(ImgBuffer* old, int& inputShared, ImgBuffer* made) {
    // A stage may return its own input, which must then survive.
    if (!inputShared && old != made) delete old;
    inputShared = 0;
    return made;
}

QvRect ClipToImage(const QvRect& rect, const ImgBuffer* image) {
    // For a 100-pixel-wide image, left -5 and right 120 become 0 and 100.
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, image->Wid()),
            std::min(rect.bottom, image->Hei())};
}

QvRect WholeImage(const ImgBuffer* image) { return {0, 0, image->Wid(), image->Hei()}; }
