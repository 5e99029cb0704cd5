#pragma once
// Scene-file fixtures for the tests: trees built with the scene's own editors, streams written by the
// node writer or by hand (in either byte order), and a tree comparison.

#include <cstdint>
#include <string>
#include <vector>

#include "Mave/Main/scene/Scene.h"

namespace scenefiles {

// A scratch folder for the calling test, made anew.
std::string TestFolder();

// Fills scene with a tree that uses every kind of node: 17 root slots, records of many types, null
// slots, an empty list, an unknown code and tables three levels deep.
void BuildSampleTree(Scene& scene);
// A random tree of the given seed: tables up to depth levels below the root, lists and datums of
// random codes, sizes and bytes (never an older record form).
void BuildRandomTree(Scene& scene, unsigned seed, int depth);

// Writes the tree with NodeTab::Save; mode is gzopen's ("wb", "wb0" for stored blocks).
bool SaveTree(const NodeTab& root, const std::string& path, const char* mode = "wb");

// A hand-made uncompressed stream.
class Stream {
  public:
    explicit Stream(bool swapped = false) : swapped(swapped) {}
    Stream& Int(int32_t value);
    Stream& Bytes(const void* bytes, size_t n);
    // A record of the type, byte-reversed field by field when the stream is swapped.
    Stream& Record(int type, const void* bytes, int length);
    // The encoding of a whole tree in this stream's byte order.
    Stream& Tree(const NodeHdr& node);
    std::vector<unsigned char> bytes;
    bool swapped;
};

// Writes bytes gzip-compressed (mode as gzopen's) or, with mode null, as they are.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, const char* mode = "wb");
std::vector<unsigned char> ReadFile(const std::string& path);

// True when both trees have the same kinds, counts, codes, sizes and bytes; why not, otherwise.
bool SameTree(const NodeHdr* a, const NodeHdr* b, std::string* why);

// The listing Dump writes for node with the prefix.
std::string DumpText(const NodeHdr& node, const char* prefix = "");

}  // namespace scenefiles
