/*
 * Checks how image buffers obtain, share and give up their pixel storage. Several tests run the
 * same steps over a table of six kinds, built through one factory switch, and compare a buffer's
 * answers with the table or with a second buffer. A destroyed buffer that owns its block parks it
 * in a recycler that later factory calls draw from, so the order of deletes matters in the reuse
 * tests. Thin copies borrow the pixels and hold a counted reference on their source, which
 * therefore needs a reference from its maker before it is shared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Mave/Main/image/BlockBytes.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/PixelRecycler.h"

namespace {

enum Kind { kGeneric24, kGeneric48, kGenericFloat, kMono24, kMono48, kMonoFloat };

// What each kind has to report for a 5 x 2 buffer. Rows are padded in samples, not bytes: 5 * 3 =
// 15 samples become 16 and 5 become 8, whatever the size of a sample.
const struct KindInfo {
    Kind kind;
    const char* name;
    int sampleType, bytesPerSample, channels;
    int strideSamples5;  // row stride of a width of 5
    int isFloat;
    bool is16Bit;
    // Three-channel kinds count pixels without the row padding, 5 * 2 * 3 = 30 bytes for
    // Generic24, while mono kinds count the padded stride, 8 * 2 = 16 for Mono24.
    int frameSize5x2;
} kKinds[] = {
    {kGeneric24, "Generic24", 0, 1, 3, 16, 0, false, 30},
    {kGeneric48, "Generic48", 1, 2, 3, 16, 0, true, 60},
    {kGenericFloat, "GenericFloat", 3, 4, 3, 16, 2, false, 120},
    {kMono24, "Mono24", 0, 1, 1, 8, 0, false, 16},
    {kMono48, "Mono48", 1, 2, 1, 8, 0, true, 32},
    {kMonoFloat, "MonoFloat", 3, 4, 1, 8, 2, false, 64},
};

// Only the float kinds take the scaling; the others report 1. With null pixels the factory finds a
// block itself, so own can stay 0.
ImgBuffer* Make(Kind kind, int w, int h, void* pixels = nullptr, int own = 0, float scaling = 1.0f) {
    switch (kind) {
        case kGeneric24:
            return MakeGenericImgBuffer(w, h, pixels, own);
        case kGeneric48:
            return MakeGenericImgBuffer16(w, h, pixels, own);
        case kGenericFloat:
            return MakeGenericFloatImgBuffer(w, h, scaling, pixels, own);
        case kMono24:
            return MakeMonoImgBuffer(w, h, pixels, own);
        case kMono48:
            return MakeMonoImgBuffer16(w, h, pixels, own);
        case kMonoFloat:
            return MakeMonoFloatImgBuffer(w, h, scaling, pixels, own);
    }
    return nullptr;
}

void* PixelsOf(ImgBuffer* image) {
    void* pixels = nullptr;
    image->BAFFInfo(nullptr, &pixels, nullptr);
    return pixels;
}

TEST(Storage, LayoutOfEveryKind) {
    for (const KindInfo& k : kKinds) {
        SCOPED_TRACE(k.name);
        ImgBuffer* image = Make(k.kind, 5, 2, nullptr, 0, 0.5f);
        BAFFmt format;
        // Stale bytes in format and a non-null alpha reveal an answer that BAFFInfo leaves
        // unwritten: without alpha it has to clear the pointer.
        memset(&format, 0x55, sizeof format);
        void* pixels = nullptr;
        void* alpha = &format;
        ASSERT_EQ(image->BAFFInfo(&format, &pixels, &alpha), 1);
        EXPECT_EQ(format.sampleType, k.sampleType);
        EXPECT_EQ(format.bytesPerSample, k.bytesPerSample);
        EXPECT_EQ(format.channels, k.channels);
        EXPECT_EQ(format.width, 5);
        EXPECT_EQ(format.height, 2);
        EXPECT_EQ(format.rowStrideBytes, k.strideSamples5 * k.bytesPerSample);
        EXPECT_EQ(format.hasAlpha, 0);
        EXPECT_EQ(format.alphaRowStride, 0);
        EXPECT_NE(pixels, nullptr);
        EXPECT_EQ(alpha, nullptr);
        EXPECT_GE(UsableBlockBytes(pixels), size_t(2 * format.rowStrideBytes));
        EXPECT_EQ(image->FrameSize(), k.frameSize5x2);
        EXPECT_EQ(image->IsFloat(), k.isFloat);
        EXPECT_EQ(image->Is16Bit(), k.is16Bit);
        EXPECT_EQ(image->IsMonochrome(), k.channels == 1 ? 1 : 0);
        EXPECT_EQ(image->Scaling(), k.isFloat ? 0.5f : 1.0f);
        EXPECT_EQ(image->QuickDIB(), k.kind == kGeneric24 ? pixels : nullptr);
        EXPECT_EQ(image->SourceType(), -1);
        // A new buffer carries no reference, which is why the tests can delete it directly.
        EXPECT_EQ(image->refCount, 0);

        // Alpha is a plane of its own with one byte a pixel and no row padding, hence 5 bytes a
        // row and 5 * 2 = 10 in all.
        image->SetAlphaMode(1);
        ASSERT_EQ(image->BAFFInfo(&format, nullptr, &alpha), 1);
        EXPECT_EQ(format.hasAlpha, 1);
        EXPECT_EQ(format.alphaRowStride, 5);
        EXPECT_EQ(alpha, image->AlphaData());
        EXPECT_EQ(image->AlphaSize(), 10);
        delete image;
    }
}

// Image row y sits in memory row 3 - 1 - y, and the 6 bytes of a row are padded to 8.
TEST(Storage, Generic24RowsRunBottomUp) {
    ImgBuffer* image = MakeGenericImgBuffer(2, 3, nullptr, 0);
    const unsigned char row2[6] = {1, 2, 3, 4, 5, 6};
    const unsigned char row0[6] = {7, 8, 9, 10, 11, 12};
    image->SetPix(0, 2, 2, row2);
    image->SetPix(0, 0, 2, row0);
    const unsigned char* block = static_cast<unsigned char*>(image->QuickDIB());
    EXPECT_EQ(memcmp(block, row2, 6), 0);       // the first memory row holds image row 2
    EXPECT_EQ(memcmp(block + 16, row0, 6), 0);  // stride 8, memory row 2
    delete image;
}

TEST(Storage, GivenPixelsStayWithTheCallerUnlessOwned) {
    const size_t bytes = 24;  // a 2 x 3 Generic24
    unsigned char* mine = static_cast<unsigned char*>(malloc(bytes));
    memset(mine, 7, bytes);
    ImgBuffer* image = MakeGenericImgBuffer(2, 3, mine, 0);
    EXPECT_EQ(image->QuickDIB(), mine);
    delete image;
    EXPECT_EQ(mine[23], 7);  // neither freed nor parked
    // Had the first buffer parked mine, this request for the same 24 bytes would be given it.
    ImgBuffer* next = MakeGenericImgBuffer(2, 3, nullptr, 0);
    EXPECT_NE(next->QuickDIB(), mine);
    delete next;

    // With any nonzero flag the buffer owns the block and parks it when destroyed.
    const bool exact = UsableBlockBytes(mine) == bytes;
    // The usable size is read before the buffer takes the block over, because mine may not be
    // touched afterwards. Reuse is expected only if the allocator reports exactly 24 bytes, since
    // a block rounded up would not match the request.
    image = MakeGenericImgBuffer(2, 3, mine, 7);
    delete image;
    if (exact) {
        next = MakeGenericImgBuffer(2, 3, nullptr, 0);
        EXPECT_EQ(next->QuickDIB(), mine);
        delete next;
    }
}

TEST(PixelRecycler, KeepsTheLastParkedBlockAndFreesTheOneBefore) {
    PixelRecycler recycler;
    void* first = malloc(40);
    void* second = malloc(40);
    // The allocator may report more than the 40 bytes asked for, and the recycler goes by the
    // reported size.
    const size_t bytes = UsableBlockBytes(second);
    recycler.Park(first);
    recycler.Park(second);  // the first is freed (the sanitizer build checks for leaks)
    // A refused request leaves the block parked. A granted one empties the slot and passes the
    // block to the caller, who has to free it.
    EXPECT_EQ(recycler.Take(bytes + 1), nullptr);
    EXPECT_EQ(recycler.Take(bytes), second);
    EXPECT_EQ(recycler.Take(bytes), nullptr);
    free(second);

    EXPECT_EQ(AcquirePixelBlock(recycler, -1), nullptr);
    EXPECT_EQ(AcquirePixelBlock(recycler, kMaxPixelBlockBytes + 1), nullptr);
}

TEST(Storage, FactoriesReuseABlockOfExactlyTheirSize) {
    // A 6 x 3 Mono24 has stride 8 and a 24-byte block, which the allocator reports at that size.
    ImgBuffer* a = MakeMonoImgBuffer(6, 3, nullptr, 0);
    // Both buffers live at once, so their blocks differ, and the order of the deletes decides
    // which block stays parked.
    ImgBuffer* b = MakeMonoImgBuffer(6, 3, nullptr, 0);
    void* blockB = PixelsOf(b);
    if (UsableBlockBytes(blockB) != 24) GTEST_SKIP() << "the allocator rounds 24-byte blocks up";
    delete a;
    delete b;                                                // parks b's block, frees a's
    ImgBuffer* other = MakeMonoImgBuffer(6, 4, nullptr, 0);  // 32 bytes: a new block
    EXPECT_NE(PixelsOf(other), blockB);
    // A 2 x 3 Generic24 takes 8 * 3 = 24 bytes, so it gets the block a mono buffer left behind.
    // The request for 32 bytes did not disturb it.
    ImgBuffer* same = MakeGenericImgBuffer(2, 3, nullptr, 0);  // any kind of 24 bytes
    EXPECT_EQ(PixelsOf(same), blockB);
    delete other;
    delete same;
}

TEST(Storage, OversizedRequestsGetThePlaceholder) {
    // The first size has 3,000,000,000 pixels and the last 2,147,488,281, just above the largest
    // int, 2,147,483,647. A product computed in int would overflow for both.
    const struct { int w, h; } kSizes[] = {{100000, 30000}, {-1, 5}, {46341, 46341}};
    for (const auto& size : kSizes)
        for (const KindInfo& k : kKinds) {
            SCOPED_TRACE(testing::Message() << k.name << " " << size.w << " x " << size.h);
            ImgBuffer* image = Make(k.kind, size.w, size.h, nullptr, 0, 2.0f);
            ASSERT_NE(dynamic_cast<EmptyImgBuffer*>(image), nullptr);
            // The placeholder keeps the size asked for, even a width of -1, but not the kind:
            // float requests also get 0 from IsFloat.
            EXPECT_EQ(image->Wid(), size.w);
            EXPECT_EQ(image->Hei(), size.h);
            EXPECT_EQ(image->IsFloat(), 0);
            const BGR8 colour = static_cast<EmptyImgBuffer*>(image)->Colour();
            EXPECT_EQ(colour.b, 0x1F);
            EXPECT_EQ(colour.g, 0x1F);
            EXPECT_EQ(colour.r, 0x1F);
            delete image;
        }
}

TEST(Storage, ThinCopiesShareThePixelsAndHoldTheSource) {
    for (const KindInfo& k : kKinds) {
        SCOPED_TRACE(k.name);
        ImgBuffer* source = Make(k.kind, 4, 3, nullptr, 0, 4.0f);
        source->AddRef();  // the maker's reference, taken before sharing
        source->SetAlphaMode(1);
        source->MetaAdd("camera", "A");
        ImgBuffer* thin = MakeThinCopy(source);
        ASSERT_NE(thin, nullptr);
        // One reference is the maker's, the other the thin copy's.
        EXPECT_EQ(source->refCount, 2);
        EXPECT_EQ(thin->RealOwner(), source);
        EXPECT_EQ(PixelsOf(thin), PixelsOf(source));
        EXPECT_EQ(thin->AlphaData(), source->AlphaData());
        // The copy does not repeat these two answers of its source: the source type becomes the
        // kind's sample type instead of -1, and the scaling is 1 although the float sources were
        // made with 4.
        EXPECT_EQ(thin->SourceType(), k.sampleType);
        EXPECT_EQ(thin->Scaling(), 1.0f);
        EXPECT_EQ(thin->IsMonochrome(), source->IsMonochrome());
        EXPECT_EQ(thin->IsFloat(), source->IsFloat());
        EXPECT_STREQ(thin->MetaValue("camera"), "A");

        // Writing through the copy and reading through the source proves the storage is shared.
        // Full scale is used because it comes back as exactly 1 from the integer kinds too.
        const FPixel white{{1, 1, 1}};
        thin->SetPix(3, 2, 1, &white);
        FPixel read;
        source->GetPix(3, 2, 1, &read);
        EXPECT_EQ(read.c[1], 1.0f);

        // The maker lets go first: the thin copy keeps the source alive.
        EXPECT_EQ(source->Release(), 1);
        source->GetPix(0, 0, 1, &read);
        delete thin;  // gives back the last reference: the source goes too
    }
}

TEST(Storage, EnsureOwnedCopiesAndLetsGoOfTheSource) {
    ImgBuffer* source = MakeGenericFloatImgBuffer(3, 2, 1.0f, nullptr, 0);
    source->AddRef();
    const FPixel value{{0.25f, 0.5f, 0.75f}};
    source->SetPix(1, 1, 1, &value);
    source->SetAlphaMode(1);
    ImgBuffer* thin = MakeThinCopy(source);
    // The copy gets pixels and alpha of its own and drops its reference, so the source's count
    // falls from 2 to 1.
    thin->EnsureOwned();
    EXPECT_EQ(thin->RealOwner(), nullptr);
    EXPECT_EQ(source->refCount, 1);
    EXPECT_NE(PixelsOf(thin), PixelsOf(source));
    EXPECT_NE(thin->AlphaData(), source->AlphaData());
    // Zeroing the source must not reach the copy, which still reads 0.75.
    const FPixel other{{0, 0, 0}};
    source->SetPix(1, 1, 1, &other);
    FPixel read;
    thin->GetPix(1, 1, 1, &read);
    EXPECT_EQ(read.c[2], 0.75f);
    EXPECT_EQ(source->Release(), 0);
    // The source was destroyed by the release above, so this call must not reach for it.
    thin->EnsureOwned();  // owned already: nothing changes
    delete thin;
}

TEST(Storage, ThinCopiesOfBuffersWithoutStorageAreNull) {
    EXPECT_EQ(MakeThinCopy(nullptr), nullptr);
    EmptyImgBuffer empty(4, 4, BGR8{1, 2, 3});
    EXPECT_EQ(MakeThinCopy(&empty), nullptr);
    ImgCapsule* capsule = EncapsulateImgBuffer(MakeMonoImgBuffer(2, 2, nullptr, 0), 4, 4, 1, 1);
    EXPECT_EQ(MakeThinCopy(capsule), nullptr);
    delete capsule;

    capsule = EncapsulateImgBuffer(nullptr, 10, 10, 2, 3);
    QvRect roi;
    capsule->GetROI(roi);
    // The edges are combined so that one check covers all four: the result is 0 only if each of
    // them is.
    EXPECT_EQ(roi.left | roi.top | roi.right | roi.bottom, 0);
    EXPECT_EQ(capsule->Ok(), 0);
    delete capsule;
}

TEST(Storage, ClonesOwnTheirPixelsAndKeepTheDescription) {
    for (const KindInfo& k : kKinds) {
        SCOPED_TRACE(k.name);
        ImgBuffer* image = Make(k.kind, 5, 2, nullptr, 0, 3.0f);
        const Pixel value{{1000, 2000, 3000, 0}};
        image->SetPix(4, 1, 1, &value);
        image->SetSourceType(kSampleHalf);
        image->frame = 41;
        image->MetaAdd("take", "2");
        ImgBuffer* plain = image->Clone();
        EXPECT_EQ(plain->HasAlpha(), -1);
        EXPECT_NE(PixelsOf(plain), PixelsOf(image));
        EXPECT_EQ(plain->SourceType(), kSampleHalf);
        EXPECT_EQ(plain->frame, 41);
        EXPECT_EQ(plain->Scaling(), image->Scaling());
        EXPECT_EQ(plain->FrameSize(), image->FrameSize());
        EXPECT_STREQ(plain->MetaValue("take"), "2");
        Pixel a, b;
        image->GetPix(4, 1, 1, &a);
        plain->GetPix(4, 1, 1, &b);
        // Kinds with fewer bits cannot hold these values exactly, so the buffers are compared with
        // each other and not with value. Six bytes cover the first three 16-bit channels and leave
        // out the fourth.
        EXPECT_EQ(memcmp(&a, &b, 6), 0);
        delete plain;

        // A thin copy's clone owns everything and has no real owner.
        image->SetAlphaMode(1);
        // Byte 9 is the alpha of pixel (4, 1), the last of the plane: 1 * 5 + 4.
        image->AlphaData()[9] = 99;
        image->AddRef();
        ImgBuffer* thin = MakeThinCopy(image);
        ImgBuffer* copy = thin->Clone();
        EXPECT_EQ(copy->RealOwner(), nullptr);
        EXPECT_EQ(copy->HasAlpha(), 1);
        EXPECT_NE(copy->AlphaData(), image->AlphaData());
        EXPECT_EQ(copy->AlphaData()[9], 99);
        // The clone repeats what the thin copy reports, the kind's sample type, and not the
        // kSampleHalf set on image.
        EXPECT_EQ(copy->SourceType(), k.sampleType);
        delete thin;
        delete copy;
        // Reaching 0 shows that the clone took no reference on image: the thin copy gave its own
        // back, and the maker's was the last.
        EXPECT_EQ(image->Release(), 0);
    }
}

TEST(Storage, MatchingBuffersTakeTheModelsKind) {
    for (const KindInfo& k : kKinds) {
        SCOPED_TRACE(k.name);
        ImgBuffer* model = Make(k.kind, 2, 2, nullptr, 0, 0.25f);
        model->MetaAdd("lens", "24mm");
        // Alpha and source type are set on the model to show that the new buffer does not take
        // them over, unlike the kind, scaling and metadata.
        model->SetAlphaMode(1);
        model->SetSourceType(kSample16);
        ImgBuffer* made = MakeMatchingBuffer(7, 3, model);
        BAFFmt format;
        ASSERT_EQ(made->BAFFInfo(&format, nullptr, nullptr), 1);
        EXPECT_EQ(format.sampleType, k.sampleType);
        EXPECT_EQ(format.channels, k.channels);
        EXPECT_EQ(made->Wid(), 7);
        EXPECT_EQ(made->Hei(), 3);
        EXPECT_EQ(made->Scaling(), model->Scaling());
        EXPECT_EQ(made->HasAlpha(), 0);
        EXPECT_EQ(made->SourceType(), -1);
        EXPECT_STREQ(made->MetaValue("lens"), "24mm");
        delete made;
        delete model;
    }
}

TEST(Storage, FactoriesAndSharingFromManyThreads) {
    ImgBuffer* shared = MakeGenericImgBuffer16(64, 8, nullptr, 0);
    // Without this reference, the first thin copy to be deleted could bring the count to 0 and
    // destroy shared under the other threads.
    shared->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([shared, t] {
            for (int i = 0; i < 300; ++i) {
                // Widths run from 16 to 18, so the 19 bytes of row suffice, and the threads
                // compete for recycled blocks while they build and delete.
                ImgBuffer* own = MakeMonoImgBuffer(16 + (i + t) % 3, 16, nullptr, 0);
                const unsigned char row[19] = {};
                own->SetMonoPix(0, 15, own->Wid(), row);
                ImgBuffer* thin = MakeThinCopy(shared);
                Pixel pixel;
                thin->GetPix(63, 7, 1, &pixel);
                delete thin;
                delete own;
            }
        });
    for (std::thread& thread : threads) thread.join();
    // The threads assert nothing themselves. A count of 1 after the joins shows that 4 * 300 =
    // 1200 thin copies took and returned their references without losing one.
    EXPECT_EQ(shared->refCount, 1);
    shared->Release();
}

}  // namespace
