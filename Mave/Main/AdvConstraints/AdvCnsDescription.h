#pragma once
// The stateless description of one advanced-constraint kind: one static instance per kind, found by its
// kind string. Descriptions are never destroyed.

class AdvCnsDescription {
  public:
    // The kind string a row names in its field 2.
    virtual const char* Kind() const = 0;
    // The result type of a solved row of the kind (AdvCnsResultType).
    virtual int ResultType() const = 0;

  protected:
    ~AdvCnsDescription() = default;
};
