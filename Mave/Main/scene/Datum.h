/*
 * Pairs a type code with one owned block and its byte length; copying is deleted because two
 * datums sharing data would free it twice, so duplicates are made with Clone.
 */
#pragma once
// A single typed value: length bytes laid out by the data-type code.

#include "Mave/Main/scene/NodeHdr.h"

class Datum : public NodeHdr {
  public:
    explicit Datum(int type) : type(type) {}
    ~Datum() override;
    Datum(const Datum&) = delete;
    Datum& operator=(const Datum&) = delete;

    int Type() const override { return type; }
    int Load(scene::QVSReader& in) override;
    int LoadSwapped(scene::QVSReader& in) override;
    int Save(gzFile out) const override;
    int Dump(FILE* out, const char* prefix) const override;
    NodeHdr* Clone() const override;
    // 40 + length.
    int Size() const override;
    NodeScratch** ScratchMe() override { return nullptr; }

    int type;
    int length = 0;
    // May be null, in which case Clone carries over only type and length.
    unsigned char* data = nullptr;
};
