/*
 * Splits an interlaced picture into its even and odd lines, sends the halves through the stages
 * separately and weaves the two results back into one frame. HalfVert makes a field as a new
 * buffer and leaves its source alone, so the stages may consume the field while the raw image
 * stays with ShotPrepare. PrepareBothFields joins the regions that the two runs delivered,
 * allocates that area in a full-height frame and has DoubleVert write each field to its own lines.
 */
#include <algorithm>
#include <vector>

#include "Mave/Main/image/FieldBuffer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

// Copies n pixels from (fx, fy) of from to (tx, ty) of to through rows of type T (colour or single-channel).
template <class T>
void CopyRun(const ImgBuffer* from, int fx, int fy, ImgBuffer* to, int tx, int ty, int n) {
    std::vector<T> row(static_cast<size_t>(n));
    GetRow(from, fx, fy, n, row.data());
    SetRow(to, tx, ty, n, row.data());
}

void CopyAlphaRun(const ImgBuffer* from, int fx, int fy, ImgBuffer* to, int tx, int ty, int n) {
    std::vector<unsigned char> row(static_cast<size_t>(n));
    from->GetAlpha(fx, fy, n, row.data());
    to->SetAlpha(tx, ty, n, row.data());
}

}  // namespace

// Field row j comes from source row parity + 2 * j. The halved height rounds down, so a source of
// 5 rows gives 2 rows per field: 0 and 2 for parity 0, 1 and 3 for parity 1, and row 4 is dropped.
ImgBuffer* PrepareImpl::HalfVert(ImgBuffer* image, int parity) {
    const int width = image->Wid(), height = image->Hei() / 2;
    ImgBuffer* field = image->IsMonochrome() ? MakeMatchingBuffer(width, height, image)
                       : image->IsFloat()
                           ? MakeGenericFloatImgBuffer(width, height, image->Scaling(), nullptr, 0)
                       : image->Is16Bit() ? MakeGenericImgBuffer16(width, height, nullptr, 0)
                                          : MakeGenericImgBuffer(width, height, nullptr, 0);
    const bool alpha = image->HasAlpha() == 1;
    if (alpha) field->SetAlphaMode(1);
    field->MetaImport(image);
    for (int j = 0; j < height; ++j) {
        const int y = parity + 2 * j;
        if (image->IsFloat())
            CopyRun<FPixel>(image, 0, y, field, 0, j, width);
        else if (image->Is16Bit())
            CopyRun<Pixel>(image, 0, y, field, 0, j, width);
        else
            CopyRun<BGR8>(image, 0, y, field, 0, j, width);
        if (alpha) CopyAlphaRun(image, 0, y, field, 0, j, width);
    }
    return field;
}

// Copies just the field's region of interest; field row 7 lands on target row 14 or 15. The
// target's kind picks the row type, and lines outside the target are skipped.
void PrepareImpl::DoubleVert(ImgBuffer* target, ImgBuffer* field, int parity) {
    QvRect r;
    field->GetROI(r);
    const int n = r.right - r.left;
    if (n <= 0) return;
    for (int j = 0; j < r.bottom - r.top; ++j) {
        const int fy = r.top + j, ty = 2 * (r.top + j) + parity;
        if (ty < 0 || ty >= target->Hei()) continue;
        if (target->IsMonochrome() && target->IsFloat())
            CopyRun<float>(field, r.left, fy, target, r.left, ty, n);
        else if (target->IsMonochrome())
            CopyRun<unsigned short>(field, r.left, fy, target, r.left, ty, n);
        else if (target->IsFloat())
            CopyRun<FPixel>(field, r.left, fy, target, r.left, ty, n);
        else
            CopyRun<Pixel>(field, r.left, fy, target, r.left, ty, n);
        if (target->HasAlpha() == 1) CopyAlphaRun(field, r.left, fy, target, r.left, ty, n);
    }
}

ImgBuffer* PrepareImpl::PrepareBothFields(int parallel, ImgBuffer* raw, int options) {
    // The keep flag is 0 because the half was made for this run and nobody else holds it.
    ImgBuffer* even = RunStages(parallel, HalfVert(raw, 0), 0, options, 0);
    ImgBuffer* odd = RunStages(parallel, HalfVert(raw, 1), 0, options, 1);
    QvRect e, o;
    even->GetROI(e);
    odd->GetROI(o);
    // A field's last row is bottom - 1, so the exclusive end in the frame is 2 * bottom - 1 for
    // the even lines and 2 * bottom for the odd ones. Two fields that both cover rows 10 to 19
    // give 20 to 40.
    const QvRect joined = {std::min(e.left, o.left), std::min(2 * e.top, 2 * o.top + 1),
                           std::max(e.right, o.right), std::max(2 * e.bottom - 1, 2 * o.bottom)};
    const int width = even->Wid(), height = even->Hei() + odd->Hei();
    ImgBuffer* target = nullptr;
    if (joined.right <= joined.left || joined.bottom <= joined.top) {
        target = new ImgCapsule(nullptr, width, height, 0, 0);
    } else {
        ImgBuffer* made = MakeMatchingBuffer(joined.right - joined.left, joined.bottom - joined.top, even);
        if (even->HasAlpha() == 1) made->SetAlphaMode(1);
        made->MetaImport(even);
        // The buffer covers the joined area alone; placing it first lets DoubleVert address it in
        // full-frame coordinates.
        target = PlaceInFrame(made, width, height, joined.left, joined.top);
        DoubleVert(target, even, 0);
        DoubleVert(target, odd, 1);
    }
    delete even;
    delete odd;
    return target;
}

ImgBuffer* PrepareImpl::MakeFieldFrame(ImgBuffer* field, int parity) {
    return new FieldBuffer(field, parity);
}
