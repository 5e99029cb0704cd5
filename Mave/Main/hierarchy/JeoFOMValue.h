#pragma once
// The figure of merit of a hierarchy pose, kept per element and per sample so that two poses can be
// compared on the samples valid at both. Values are lower-is-better; a pair (value, weight) of (0, 0)
// leaves a sample out. One thread at a time uses a value.

#include <cstdint>
#include <memory>
#include <vector>

// A (sum, count) pair.
struct JeoSumCount {
    double sum = 0;
    double count = 0;
};

// The per-sample terms of one element.
class JeoFOMElement {
  public:
    JeoFOMElement() = default;
    ~JeoFOMElement();
    JeoFOMElement(const JeoFOMElement&) = delete;
    JeoFOMElement& operator=(const JeoFOMElement&) = delete;

    // n (value, weight) pairs, all (0, 0), no penalty, nothing counted or cached; false, with no pairs,
    // when n is negative or memory runs out.
    bool Resize(int n);

    // Copies the pairs, penalty, counts, bits and cache of other, which has the same sample count.
    void CopyFrom(const JeoFOMElement& other);

    // Marks the element to be refilled: cached pair and valid count dropped.
    void Invalidate() {
        validCount = -1;
        cachedFlag = 0;
    }

    // The element's (sum, count): the pairs added in a fixed tree order (so the result does not depend on
    // how they were filled), plus the weight of the penalty. scratch holds at least n pairs. With no
    // samples it is (penalty², 1), recomputed on every call.
    void NetValue(JeoSumCount& out, JeoSumCount* scratch);

    // Clears, in whichever of the two has it, every sample valid in only one of this and other (the same
    // element at another pose). Bit 1 of the result: this lost samples; bit 2: other did; 0 unchanged.
    int MakeMatch(JeoFOMElement* other);

    int n = 0;
    double* pairs = nullptr;  // 2n doubles, 64-byte aligned: value, weight
    double penalty = 0;
    int validCount = -1;  // -1: not counted yet
    int wordCount = 0;
    uint64_t* bits = nullptr;  // bit k: pair k has a weight other than 0
    JeoSumCount cached;
    int cachedFlag = 0;

  private:
    void CountValid();
    void DropSample(int k);
    void Free();
};

// One evaluation: an element of terms per solved element, the reduced value and whether it is current.
class JeoFOMValue {
  public:
    // One element per entry of sampleCounts, with that many samples; the value not current. False when
    // memory runs out (the value then has no elements).
    bool Build(const std::vector<int>& sampleCounts);

    // Copies the elements and the reduced value of other, built with the same sample counts.
    void CopyFrom(const JeoFOMValue& other);

    // Matches the elements pairwise with those of other (JeoFOMElement::MakeMatch) and drops the reduced
    // value of whichever value lost samples. Non-zero when samples were lost.
    int MakeMatch(JeoFOMValue& other);

    std::vector<std::unique_ptr<JeoFOMElement>> elements;
    double value = 0;
    int valid = 0;
};
