#pragma once
// Three 64-byte aligned arrays of doubles (x, y, z) with a count and a capacity. The arrays are remade,
// without their contents, only when a count beyond the capacity is asked for.

class SOAVector {
  public:
    SOAVector() = default;
    ~SOAVector();
    SOAVector(const SOAVector&) = delete;
    SOAVector& operator=(const SOAVector&) = delete;

    // Sets the count; false, with the count and capacity 0 and no arrays, when memory runs out.
    bool SetCount(int n);

    double* x = nullptr;
    double* y = nullptr;
    double* z = nullptr;
    int count = 0;
    int capacity = 0;

  private:
    void Free();
};
