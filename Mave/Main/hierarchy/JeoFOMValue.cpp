/*
 * Reduces per-sample (value, weight) pairs to one sum and count per element, and trims two poses
 * to the samples they share. A value is built from sample counts, filled from outside, optionally
 * matched with another, then reduced. The valid count, bits and cached result derive from the
 * pairs and are reused until dropped, so code that rewrites pairs must call Invalidate.
 */
#include "Mave/Main/hierarchy/JeoFOMValue.h"

#include <algorithm>
#include <cstring>

#include "Rin/AlignedMemory.h"

JeoFOMElement::~JeoFOMElement() { Free(); }

void JeoFOMElement::Free() {
    _aligned_free(pairs);
    _aligned_free(bits);
    pairs = nullptr;
    bits = nullptr;
    n = wordCount = 0;
}

bool JeoFOMElement::Resize(int count) {
    Free();
    penalty = 0;
    cached = {};
    Invalidate();
    // A pair takes 16 bytes and the byte size is cast to 32 bits below, so the largest accepted
    // count is 268435455.
    if (count < 0 || uint64_t(count) * 16 > UINT32_MAX) return false;
    // Rounds up to whole words: 64 samples need 1 word, 65 need 2.
    const int words = (count + 63) / 64;
    if (count > 0) {
        pairs = static_cast<double*>(_aligned_malloc(uint32_t(count) * 16, 64));
        bits = static_cast<uint64_t*>(_aligned_malloc(uint32_t(words) * 8, 64));
        if (!pairs || !bits) {
            // One of the two allocations may have succeeded; Free releases it and leaves n at 0.
            Free();
            return false;
        }
        std::memset(pairs, 0, size_t(count) * 16);
        std::memset(bits, 0, size_t(words) * 8);
    }
    n = count;
    wordCount = words;
    return true;
}

void JeoFOMElement::CopyFrom(const JeoFOMElement& other) {
    const int count = std::min(n, other.n);
    if (count > 0) std::memcpy(pairs, other.pairs, size_t(count) * 16);
    const int words = std::min(wordCount, other.wordCount);
    if (words > 0) std::memcpy(bits, other.bits, size_t(words) * 8);
    penalty = other.penalty;
    // The count travels with the bits, because a count other than -1 tells CountValid that the
    // bits are current.
    validCount = other.validCount;
    cached = other.cached;
    cachedFlag = other.cachedFlag;
}

void JeoFOMElement::NetValue(JeoSumCount& out, JeoSumCount* scratch) {
    if (n == 0) {
        cached = {penalty * penalty, 1.0};
        cachedFlag = 1;
        out = cached;
        return;
    }
    if (cachedFlag) {
        out = cached;
        return;
    }
    // The reduction overwrites its input, so it works on a copy and the pairs stay intact for
    // MakeMatch.
    for (int i = 0; i < n; ++i) scratch[i] = {pairs[2 * i], pairs[2 * i + 1]};
    // b becomes the largest power of two not above n. The tail is folded onto the front, then the
    // halves are folded until one pair is left. With n = 5, b is 4: entry 4 goes onto 0, then 2
    // and 3 onto 0 and 1, then 1 onto 0.
    int b = 1;
    while (b * 2 <= n) b *= 2;
    for (int i = 0; i < n - b; ++i) {
        scratch[i].sum += scratch[b + i].sum;
        scratch[i].count += scratch[b + i].count;
    }
    while (b > 1) {
        const int h = b / 2;
        for (int i = 0; i < h; ++i) {
            scratch[i].sum += scratch[h + i].sum;
            scratch[i].count += scratch[h + i].count;
        }
        b = h;
    }
    JeoSumCount net = scratch[0];
    if (penalty != 0) {
        // The penalty weighs in proportion to a quarter of the total weight. With sum 10, count 8
        // and penalty 3, e is 2, which adds 36 and 4 and gives (46, 12). With no weight at all e
        // is 1, so the penalty still counts.
        const double e = net.count != 0 ? net.count / 4 : 1.0;
        net.sum += penalty * penalty * e * e;
        net.count += e * e;
    }
    cached = net;
    cachedFlag = 1;
    out = net;
}

void JeoFOMElement::CountValid() {
    if (validCount != -1) return;
    std::fill(bits, bits + wordCount, uint64_t(0));
    validCount = 0;
    for (int k = 0; k < n; ++k)
        if (pairs[2 * k + 1] != 0) {
            bits[k / 64] |= uint64_t(1) << (k % 64);
            ++validCount;
        }
}

// Expects CountValid to have run and bit k to be set, otherwise the decrement would make
// validCount wrong.
void JeoFOMElement::DropSample(int k) {
    pairs[2 * k] = pairs[2 * k + 1] = 0;
    bits[k / 64] &= ~(uint64_t(1) << (k % 64));
    --validCount;
    cachedFlag = 0;
}

int JeoFOMElement::MakeMatch(JeoFOMElement* other) {
    CountValid();
    other->CountValid();
    const int words = std::min(wordCount, other->wordCount);
    if (validCount == other->validCount && std::equal(bits, bits + words, other->bits)) return 0;
    int result = 0;
    for (int w = 0; w < words; ++w) {
        // Both differences are taken before any drop, since DropSample changes the bits they come
        // from. For 0110 against 0011, this loses 0100, other loses 0001, and both keep 0010.
        const uint64_t onlyThis = bits[w] & ~other->bits[w];
        const uint64_t onlyOther = other->bits[w] & ~bits[w];
        for (int bit = 0; bit < 64; ++bit) {
            const uint64_t mask = uint64_t(1) << bit;
            if (onlyThis & mask) {
                DropSample(w * 64 + bit);
                result |= 1;
            } else if (onlyOther & mask) {
                other->DropSample(w * 64 + bit);
                result |= 2;
            }
        }
    }
    return result;
}

bool JeoFOMValue::Build(const std::vector<int>& sampleCounts) {
    elements.clear();
    valid = 0;
    value = 0;
    for (int count : sampleCounts) {
        auto element = std::make_unique<JeoFOMElement>();
        if (!element->Resize(count)) {
            elements.clear();
            return false;
        }
        elements.push_back(std::move(element));
    }
    return true;
}

void JeoFOMValue::CopyFrom(const JeoFOMValue& other) {
    const size_t count = std::min(elements.size(), other.elements.size());
    for (size_t k = 0; k < count; ++k) elements[k]->CopyFrom(*other.elements[k]);
    value = other.value;
    valid = other.valid;
}

int JeoFOMValue::MakeMatch(JeoFOMValue& other) {
    const size_t count = std::min(elements.size(), other.elements.size());
    int lost = 0;
    for (size_t k = 0; k < count; ++k) lost |= elements[k]->MakeMatch(other.elements[k].get());
    if (lost & 1) valid = 0;
    if (lost & 2) other.valid = 0;
    return lost;
}
