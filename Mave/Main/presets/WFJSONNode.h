#pragma once
// The node tree of the preset JSON codec and the writer's output buffer. Texts are NUL-terminated
// UTF-8 bytes owned by the node or list that holds them. One thread at a time per tree.

#include <cstddef>
#include <cstdint>

#include "Mave/Base/Tab.h"

struct WFJList;

enum WFJKind : uint32_t {
    kWFJNull = 0,
    kWFJNumber = 1,
    kWFJBool = 2,
    kWFJString = 3,
    kWFJArray = 4,
    kWFJObject = 5,
};

// One JSON value. The payload belongs to the node: a string's text, an array's or object's list.
struct WFJSONNode {
    uint32_t kind = kWFJNull;
    union {
        double number;  // number; a true boolean holds 1.0, false 0
        uint64_t bits;
        char* text;     // string
        WFJList* list;  // array and object
    } payload;

    explicit WFJSONNode(uint32_t nodeKind) : kind(nodeKind) { payload.bits = 0; }
    WFJSONNode(const WFJSONNode&) = delete;
    WFJSONNode& operator=(const WFJSONNode&) = delete;
    ~WFJSONNode();

    bool IsTrue() const { return payload.bits != 0; }
    // The list of an array or object, else null.
    WFJList* List() const { return kind == kWFJArray || kind == kWFJObject ? payload.list : nullptr; }
    // The first member of an object with that name; null for other kinds or when there is none.
    const WFJSONNode* Member(const char* name) const;
};

// New nodes, owned by the caller until handed to a list.
WFJSONNode* WFJNewNumber(double value);
WFJSONNode* WFJNewBool(bool value);
WFJSONNode* WFJNewString(const char* text);  // copies the text; null gives an empty text
WFJSONNode* WFJTakeString(char* text);       // takes a malloc-family text
WFJSONNode* WFJNewArray();
WFJSONNode* WFJNewObject();

// The members of an array (no names) or an object (names parallel to nodes), in text order.
// Duplicate names are kept; readers take the first.
struct WFJList {
    Tab<char*> names;
    Tab<WFJSONNode*> nodes;

    WFJList() = default;
    WFJList(const WFJList&) = delete;
    WFJList& operator=(const WFJList&) = delete;
    // Frees every name and every node with what it owns.
    ~WFJList();

    // Appends a copy of name (when not null) and the node; the list takes the node.
    void AddToList(const char* name, WFJSONNode* node);
    int Count() const { return nodes.count; }
    // The name of member i, empty for arrays and unnamed members.
    const char* NameAt(int i) const;
};

// Growing NUL-terminated text buffer: capacity starts at 1000 bytes and doubles until the text fits.
class BigString {
  public:
    BigString();
    BigString(const BigString&) = delete;
    BigString& operator=(const BigString&) = delete;
    ~BigString();

    void Append(const char* text, size_t n);
    void Append(const char* text);
    void AppendSpaces(size_t n);

    const char* Text() const { return text_; }
    size_t Length() const { return length_; }

  private:
    void Reserve(size_t n);

    char* text_;
    size_t length_;
    size_t capacity_;
};
