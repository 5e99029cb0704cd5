/*
 * Forwards queries, scaling changes and ownership requests to the inner image, with a null check
 * on each so that a view without one still answers.
 */
#include "Mave/Main/image/ImgView.h"

ImgView::~ImgView() { delete inner; }

int ImgView::Ok() const { return inner ? 1 : 0; }
float ImgView::Scaling() const { return inner ? inner->Scaling() : 1.0f; }

void ImgView::SetScaling(float scaling) {
    if (inner) inner->SetScaling(scaling);
}

int ImgView::FrameSize() const { return inner ? inner->FrameSize() : 0; }
int ImgView::IsFloat() const { return inner ? inner->IsFloat() : 0; }
bool ImgView::Is16Bit() const { return inner && inner->Is16Bit(); }
int ImgView::IsMonochrome() const { return inner ? inner->IsMonochrome() : 0; }

void ImgView::EnsureOwned() {
    if (inner) inner->EnsureOwned();
}

void ImgView::GetROI(QvRect& out) const { out = rect; }

// Clearing inner keeps the destructor from deleting the image, which from here on belongs to the
// caller.
ImgBuffer* ImgView::Decapitate() {
    ImgBuffer* taken = inner;
    inner = nullptr;
    return taken;
}

ImgBuffer* ImgView::Rider() { return inner; }
