/*
 * Keeps records packed from index 0 and grows the block ahead of demand. Grow and Insert call
 * Reserve before touching any record or the count, so a failed allocation leaves the list as it
 * was. Count and capacity are in records; byte offsets come from multiplying by size. Remove
 * lowers the count but keeps the storage for later growth.
 */
#include "Mave/Main/scene/ListHdr.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

ListHdr::ListHdr(int type, const void* prototype, int size) : type(type), size(size < 0 ? 0 : size) {
    this->prototype = static_cast<unsigned char*>(std::malloc(this->size > 0 ? this->size : 1));
    if (!this->prototype) return;
    if (prototype)
        std::memcpy(this->prototype, prototype, this->size);
    else
        std::memset(this->prototype, 0, this->size);
}

ListHdr::~ListHdr() {
    std::free(prototype);
    std::free(data);
}

bool ListHdr::Reserve(int64_t need) {
    if (need <= capacity) return true;
    if (need > INT_MAX) return false;
    const int64_t half = need / 2;
    // With step 32, a need of 10 gives 10 + 32 = 42 records, and a need of 100 gives 100 + 50 =
    // 150.
    const int64_t wanted = need + (half > step ? half : step);
    const int64_t records = wanted > INT_MAX ? INT_MAX : wanted;
    const int64_t bytes = records * size;
    // On failure realloc leaves the old block valid, so data is replaced only after the null
    // check.
    void* grown = std::realloc(data, bytes > 0 ? static_cast<size_t>(bytes) : 1);
    if (!grown) return false;
    data = static_cast<unsigned char*>(grown);
    capacity = static_cast<int>(records);
    return true;
}

void ListHdr::FillPrototypes(int from, int to) {
    if (size <= 0) return;
    for (int i = from; i < to; ++i) {
        if (prototype)
            std::memcpy(Record(i), prototype, size);
        else
            std::memset(Record(i), 0, size);
    }
}

bool ListHdr::Grow(int i) {
    if (i < 0 || !Reserve(int64_t{i} + 1)) return false;
    if (i >= count) {
        FillPrototypes(count, i + 1);
        count = i + 1;
    }
    return true;
}

int ListHdr::Insert(int n, int at) {
    if (n < 0 || at < 0 || at > count) return 0;
    const int oldCount = count;
    const int64_t need = int64_t{count} + n;
    if (!Reserve(need)) return 0;
    FillPrototypes(oldCount, static_cast<int>(need));
    count = static_cast<int>(need);
    // With count 5, n 2 and at 3, old records 3 and 4 move to 5 and 6. The gap still holds their
    // old bytes, which is why it is filled with prototypes afterwards. The ranges can overlap,
    // hence memmove.
    if (at < oldCount && size > 0)
        std::memmove(Record(at + n), Record(at), static_cast<size_t>(oldCount - at) * size);
    FillPrototypes(at, at + n);
    return 1;
}

void ListHdr::Remove(int n, int at) {
    if (at < 0 || at >= count || n <= 0) return;
    // Clamped to the tail: with count 10, at 8 and n 5, m is 2 and nothing has to move.
    const int m = n < count - at ? n : count - at;
    if (count - at - m > 0 && size > 0)
        std::memmove(Record(at), Record(at + m), static_cast<size_t>(count - at - m) * size);
    count -= m;
}

NodeHdr* ListHdr::Clone() const {
    ListHdr* copy = new (std::nothrow) ListHdr;
    if (!copy) return nullptr;
    copy->type = type;
    copy->size = size;
    const size_t recordBytes = static_cast<size_t>(size > 0 ? size : 0);
    if (prototype) {
        copy->prototype = static_cast<unsigned char*>(std::malloc(recordBytes ? recordBytes : 1));
        if (!copy->prototype) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->prototype, prototype, recordBytes);
    }
    if (data) {
        const size_t bytes = recordBytes * count;
        copy->data = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
        if (!copy->data) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->data, data, bytes);
    }
    copy->count = count;
    // The copied block holds exactly count records, so the source's spare capacity must not be
    // carried over.
    copy->capacity = count;
    return copy;
}

// The extra record is the prototype; count is widened first so the product is computed in 64 bits.
int ListHdr::Size() const { return SaturatedSize(80 + (int64_t{count} + 1) * size + ScratchSize()); }
