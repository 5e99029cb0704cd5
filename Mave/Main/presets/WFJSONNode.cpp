/*
 * Builds and frees the value tree that the reader fills and the writer walks, and grows the text
 * buffer that receives the output. Ownership runs downward: a node deletes its list and the list
 * its names and nodes, so deleting the root frees the whole tree.
 */
#include "Mave/Main/presets/WFJSONNode.h"

#include <cstdlib>
#include <cstring>

WFJSONNode::~WFJSONNode() {
    if (kind == kWFJString)
        free(payload.text);
    else if (kind == kWFJArray || kind == kWFJObject)
        delete payload.list;
}

const WFJSONNode* WFJSONNode::Member(const char* name) const {
    if (kind != kWFJObject || !payload.list) return nullptr;
    const WFJList& list = *payload.list;
    for (int i = 0; i < list.Count(); ++i)
        if (strcmp(list.NameAt(i), name) == 0) return list.nodes[i];
    return nullptr;
}

WFJSONNode* WFJNewNumber(double value) {
    WFJSONNode* node = new WFJSONNode(kWFJNumber);
    node->payload.number = value;
    return node;
}

WFJSONNode* WFJNewBool(bool value) {
    WFJSONNode* node = new WFJSONNode(kWFJBool);
    node->payload.number = value ? 1.0 : 0.0;
    return node;
}

WFJSONNode* WFJNewString(const char* text) { return WFJTakeString(strdup(text ? text : "")); }

WFJSONNode* WFJTakeString(char* text) {
    WFJSONNode* node = new WFJSONNode(kWFJString);
    // The destructor releases this with free(), so a text from new[] must not be passed in.
    node->payload.text = text;
    return node;
}

WFJSONNode* WFJNewArray() {
    WFJSONNode* node = new WFJSONNode(kWFJArray);
    node->payload.list = new WFJList;
    return node;
}

WFJSONNode* WFJNewObject() {
    WFJSONNode* node = new WFJSONNode(kWFJObject);
    node->payload.list = new WFJList;
    return node;
}

WFJList::~WFJList() {
    for (int i = 0; i < names.count; ++i) free(names[i]);
    for (int i = 0; i < nodes.count; ++i) delete nodes[i];
}

void WFJList::AddToList(const char* name, WFJSONNode* node) {
    // A null name adds no slot, so a list must be named throughout or not at all for names and
    // nodes to stay parallel.
    if (name) names.Append(strdup(name));
    nodes.Append(node);
}

const char* WFJList::NameAt(int i) const { return i < names.count && names[i] ? names[i] : ""; }

BigString::BigString() : text_(static_cast<char*>(malloc(1000))), length_(0), capacity_(1000) {
    text_[0] = 0;
}

BigString::~BigString() { free(text_); }

void BigString::Reserve(size_t n) {
    // The strict comparison keeps a byte for the NUL: at length 990, 9 more bytes fit in 1000, but
    // 10 more double it to 2000.
    if (length_ + n < capacity_) return;
    size_t capacity = capacity_;
    while (length_ + n >= capacity) capacity *= 2;
    text_ = static_cast<char*>(realloc(text_, capacity));
    capacity_ = capacity;
}

void BigString::Append(const char* text, size_t n) {
    Reserve(n);
    // The text must not point into this buffer, since Reserve may have moved it.
    memcpy(text_ + length_, text, n);
    length_ += n;
    text_[length_] = 0;
}

void BigString::Append(const char* text) { Append(text, strlen(text)); }

void BigString::AppendSpaces(size_t n) {
    Reserve(n);
    memset(text_ + length_, ' ', n);
    length_ += n;
    text_[length_] = 0;
}
