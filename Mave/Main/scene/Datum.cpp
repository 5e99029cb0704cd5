/*
 * Frees, deep-copies and measures a datum's block, which must come from the malloc family because
 * the destructor hands it to free.
 */
#include "Mave/Main/scene/Datum.h"

#include <cstdlib>
#include <cstring>
#include <new>

Datum::~Datum() { std::free(data); }

NodeHdr* Datum::Clone() const {
    Datum* copy = new (std::nothrow) Datum(type);
    if (!copy) return nullptr;
    if (data) {
        // A zero length still asks for one byte, so null here means failure.
        copy->data = static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1));
        if (!copy->data) {
            delete copy;
            return nullptr;
        }
        if (length > 0) std::memcpy(copy->data, data, length);
    }
    copy->length = length;
    return copy;
}

int Datum::Size() const { return SaturatedSize(int64_t{40} + length); }
