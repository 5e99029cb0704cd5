/*
 * Answers reader queries with constants, apart from the stored rate and colour, and builds
 * placeholder frames on request.
 */
#include "Mave/Main/facets/NullReader.h"

#include <new>

#include "Mave/Main/image/EmptyImgBuffer.h"

int NullReader::OpenFile(const RString&) { return 1; }

int NullReader::Wid() { return 1920; }

int NullReader::Hei() { return 1080; }

double NullReader::Rate() { return rate; }

double NullReader::Aspect() { return static_cast<double>(Wid()) / Hei(); }

int NullReader::Len() { return 10; }

char NullReader::Type() { return '0'; }

int NullReader::MultiThread() { return 0; }

ImgBuffer* NullReader::GetImage(int, ReaderControl&) {
    // With nothrow, a failed allocation gives null instead of an exception.
    return new (std::nothrow) EmptyImgBuffer(Wid(), Hei(), colour);
}
