/*
 * Stores the scene as a tree of tables, lists and single values, addressed by paths of integers in
 * which -1 marks the end. The getters go through ReadWalk, which steps down from the root and
 * stops at a list or value; a number or text that is missing comes back as zero or empty. Edits
 * find their place with EditTarget, build undo records and hand them to Keep. Writing a value into
 * a table, making a table and making a list all meet in ReplaceSlot, where the slot change is
 * recorded.
 */
#include "Mave/Main/scene/Scene.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/TreeUndo.h"

namespace {

// Where a read walk ends: a node (null when the path names nothing) and, for a list, the element number
// that follows it (-1 when none).
struct Reach {
    const NodeHdr* node;
    int element;
};

Reach ReadWalk(const NodeTab* root, const int* path, int n) {
    const NodeHdr* at = root;
    // at is a table on each pass, since a list or value returns at once; that makes the cast
    // valid. Path entries past a list element or a value are ignored. With a list at (9, 4, 2),
    // the path (9, 4, 2, 30) gives that list and element 30.
    for (int k = 0; k < n && path[k] != -1; ++k) {
        const NodeHdr* child = static_cast<const NodeTab*>(at)->Child(path[k]);
        if (!child) return {nullptr, -1};
        if (child->Type() == 2) return {child, k + 1 < n ? path[k + 1] : -1};
        if (child->Type() != 1) return {child, -1};
        at = child;
    }
    return {at, -1};
}

// The bytes of the value at a read walk's end, and how many there are; null for none.
const unsigned char* ValueBytes(const Reach& r, int* length) {
    *length = 0;
    if (!r.node) return nullptr;
    const int type = r.node->Type();
    if (type == 1) return nullptr;
    if (type == 2) {
        const ListHdr* list = static_cast<const ListHdr*>(r.node);
        if (r.element < 0) return nullptr;
        *length = list->size;
        // An element past the end reads as the prototype: in a list of 3 with prototype 7, element
        // 5 gives 7.
        return r.element < list->count ? list->Record(r.element) : list->prototype;
    }
    const Datum* datum = static_cast<const Datum*>(r.node);
    *length = datum->length;
    return datum->data;
}

// Copies the first bytes of the value into out when it holds that many.
bool ReadValue(const NodeTab* root, const int* path, int n, void* out, int bytes) {
    int length;
    const unsigned char* value = ValueBytes(ReadWalk(root, path, n), &length);
    // Only the length is compared, not the type code, and a longer value yields its first bytes.
    // On failure out is untouched, so the caller's preset zero stands.
    if (!value || length < bytes) return false;
    std::memcpy(out, value, bytes);
    return true;
}

// Number of path entries before the first -1.
int PathLength(const int* path, int n) {
    int used = 0;
    while (used < n && path[used] != -1) ++used;
    return used;
}

// The edit walk: the node that the entries before the last lead to through tables, and the last entry.
// A path with an index after its first -1 names nothing: that -1 is the "none" of a lookup, and
// ending the path there would make the edit replace or cut the whole table above it.
NodeHdr* EditTarget(NodeTab* root, const int* path, int n, int* position) {
    // For (8, 3, 5, -1) the target is table (8, 3) and the position 5; (8, -1, 2, -1) is refused.
    const int used = PathLength(path, n);
    if (used == 0) return nullptr;
    for (int k = used; k < n; ++k)
        if (path[k] != -1) return nullptr;
    NodeHdr* at = root;
    for (int k = 0; k + 1 < used; ++k) {
        if (at->Type() != 1) return nullptr;
        at = static_cast<NodeTab*>(at)->Child(path[k]);
        if (!at) return nullptr;
    }
    *position = path[used - 1];
    return *position >= 0 ? at : nullptr;
}

NodeTab* TableTarget(NodeTab* root, const int* path, int n, int* slot) {
    NodeHdr* target = EditTarget(root, path, n, slot);
    return target && target->Type() == 1 ? static_cast<NodeTab*>(target) : nullptr;
}

// The record of inserting n elements at at of target (a list or a table), made before insert does it
// (true when done); null, with target unchanged, when at is past the end or memory runs out.
template <class Record, class Target, class Insert>
Record* RecordedInsert(Target* target, int n, int at, Insert insert) {
    // at may equal the count, which appends.
    if (at > target->count) return nullptr;
    Record* record = new (std::nothrow) Record(target, at, n, target->count);
    if (!record) return nullptr;
    if (!insert()) {
        delete record;
        return nullptr;
    }
    return record;
}

}  // namespace

Scene::Scene() : root(new NodeTab) {}

Scene::~Scene() {
    delete root;
    root = nullptr;
}

int Scene::GetI(int i0, int i1, int i2, int i3) const {
    const int path[] = {i0, i1, i2, i3};
    int32_t value = 0;
    return ReadValue(root, path, 4, &value, 4) ? value : 0;
}

double Scene::GetD(int i0, int i1, int i2, int i3) const {
    const int path[] = {i0, i1, i2, i3};
    double value = 0;
    return ReadValue(root, path, 4, &value, 8) ? value : 0;
}

RUID Scene::GetRUID(int i0, int i1, int i2, int i3) const {
    const int path[] = {i0, i1, i2, i3};
    RUID value = 0;
    return ReadValue(root, path, 4, &value, 8) ? value : 0;
}

int Scene::GetCount(int i0, int i1, int i2, int i3) const {
    const int path[] = {i0, i1, i2, i3};
    // The element number is dropped: a path to a list element gives the count of the whole list,
    // and an early -1 that of the table reached so far.
    const NodeHdr* node = ReadWalk(root, path, 4).node;
    if (!node) return 0;
    if (node->Type() == 1) return static_cast<const NodeTab*>(node)->count;
    if (node->Type() == 2) return static_cast<const ListHdr*>(node)->count;
    return 0;
}

int Scene::GetLength(int i0, int i1, int i2, int i3) const {
    const int path[] = {i0, i1, i2, i3};
    const NodeHdr* node = ReadWalk(root, path, 4).node;
    if (!node || node->Type() == 1) return 0;
    if (node->Type() == 2) return static_cast<const ListHdr*>(node)->size;
    return static_cast<const Datum*>(node)->length;
}

void Scene::GetRS(RString& out, int i0, int i1, int i2, int i3) const {
    const int path[] = {i0, i1, i2, i3};
    int length;
    const unsigned char* value = ValueBytes(ReadWalk(root, path, 4), &length);
    if (!value || length < 1) {
        out.Clear();
        return;
    }
    // The last stored byte is overwritten by the terminator, so 5 bytes holding a 4-letter word
    // and its zero give 4 characters. Up to 24 bytes pass through the stack; longer text goes into
    // a malloc buffer that is handed to out.
    if (length <= 24) {
        char text[24];
        std::memcpy(text, value, length);
        text[length - 1] = 0;
        out = text;
        return;
    }
    char* text = static_cast<char*>(std::malloc(length));
    if (!text) {
        out.Clear();
        return;
    }
    std::memcpy(text, value, length);
    text[length - 1] = 0;
    out.Own(text);
}

int Scene::GetSafeType(int i0, int i1, int i2, int i3, int i4) const {
    const int path[] = {i0, i1, i2, i3, i4};
    const Reach r = ReadWalk(root, path, 5);
    if (!r.node) return 0;
    const int type = r.node->Type();
    // A path that stops at a list gives 2; one that names an element gives the list's element
    // type, even past its end. RecalcRotoSpline relies on the 2.
    if (type == 2 && r.element != -1) return static_cast<const ListHdr*>(r.node)->type;
    return type;
}

void* Scene::GetQuickListPtr(int, int size, int i0, int i1, int i2, int i3, int i4) const {
    const int path[] = {i0, i1, i2, i3, i4};
    const Reach r = ReadWalk(root, path, 5);
    if (!r.node || r.node->Type() != 2) return nullptr;
    const ListHdr* list = static_cast<const ListHdr*>(r.node);
    // The type argument is ignored; the element size decides. Past the end this gives null, where
    // the value getters give the prototype. The result points into the list itself, so do not hold
    // it across an edit of that list.
    if (list->size != size || r.element < 0 || r.element >= list->count) return nullptr;
    return list->Record(r.element);
}

const NodeHdr* Scene::GetNode(int i0, int i1, int i2, int i3, int i4) const {
    const int path[] = {i0, i1, i2, i3, i4};
    return ReadWalk(root, path, 5).node;
}

// Takes ownership of the record. If recording is suppressed or the append fails, the record is
// deleted but the edit stays in the tree.
void Scene::Keep(IUndo* record) {
    if (undoSuppress != 0 || !pending.Append(record)) delete record;
}

// Owns node from the call on and deletes it when the change fails; null empties the slot. The old
// child is not deleted here but handed to the undo record, with the count from before the growth.
void Scene::ReplaceSlot(NodeTab* table, int slot, NodeHdr* node) {
    const int oldCount = table->count;
    if (!table->Grow(slot)) {
        delete node;
        return;
    }
    NTabChgUndo* record = new (std::nothrow) NTabChgUndo(table, slot, table->children[slot], oldCount);
    if (!record) {
        // Without a record the change cannot be undone: leave the tree as it was.
        table->count = oldCount;
        delete node;
        return;
    }
    table->children[slot] = node;
    Keep(record);
}

// What holds the last index decides: in a table a new value replaces the slot, in a list the
// element is overwritten in place and the type is ignored. A path that runs into a single value
// writes nothing.
void Scene::SetAt(int type, const void* value, int length, const int* path, int n) {
    int position;
    NodeHdr* target = EditTarget(root, path, n, &position);
    if (!target || length < 0) return;
    if (target->Type() == 1) {
        // Codes 0 to 2 name the kinds of slot: a datum of one would pass for a table or list.
        if (type >= DT_NUL && type <= DT_LIS) return;
        Datum* datum = new (std::nothrow) Datum(type);
        if (!datum) return;
        // At least one byte is allocated, so a null pointer means failure even for length 0. The
        // memory is zeroed, which is what a null value leaves in the slot.
        datum->data = static_cast<unsigned char*>(std::calloc(length > 0 ? length : 1, 1));
        if (!datum->data) {
            delete datum;
            return;
        }
        datum->length = length;
        if (value && length > 0) std::memcpy(datum->data, value, length);
        ReplaceSlot(static_cast<NodeTab*>(target), position, datum);
        return;
    }
    if (target->Type() != 2 || !value) return;
    ListHdr* list = static_cast<ListHdr*>(target);
    ListChgUndo* record = new (std::nothrow) ListChgUndo(list, position);
    if (!record) return;
    if (!record->ok() || !list->Grow(position)) {
        delete record;
        return;
    }
    record->KeepOld();
    if (list->size > 0) {
        unsigned char* element = list->Record(position);
        // A short value leaves the rest of the element as it was and a long one is cut: 4 bytes
        // into a 12-byte element change the first 4. The record then gets the whole element as its
        // new value.
        const int copied = length < list->size ? length : list->size;
        std::memcpy(element, value, copied);
        std::memcpy(record->NewValue(), element, list->size);
    }
    Keep(record);
}

void Scene::Set(int type, const void* value, int length, int i0, int i1, int i2, int i3) {
    const int path[] = {i0, i1, i2, i3};
    SetAt(type, value, length, path, 4);
}

void Scene::Set(int type, const void* value, int length, int i0, int i1, int i2, int i3, int i4) {
    const int path[] = {i0, i1, i2, i3, i4};
    SetAt(type, value, length, path, 5);
}

// Replaces whatever the slot held with an empty table; the old subtree goes to the undo record.
void Scene::Sprout(int i0, int i1, int i2, int i3) { SetTree(new (std::nothrow) NodeTab, i0, i1, i2, i3); }

void Scene::SetList(int type, const void* prototype, int size, int i0, int i1, int i2, int i3) {
    if (!prototype || size < 0) return;
    ListHdr* list = new (std::nothrow) ListHdr(type, prototype, size);
    if (list && !list->prototype) {
        delete list;
        return;
    }
    SetTree(list, i0, i1, i2, i3);
}

// Takes node over: without a table at the target it is deleted here, otherwise ReplaceSlot owns
// it.
void Scene::SetTree(NodeHdr* node, int i0, int i1, int i2, int i3) {
    const int path[] = {i0, i1, i2, i3};
    int slot;
    NodeTab* table = TableTarget(root, path, 4, &slot);
    if (!table) {
        delete node;
        return;
    }
    ReplaceSlot(table, slot, node);
}

void Scene::Insert(int n, int i0, int i1, int i2, int i3) {
    const int path[] = {i0, i1, i2, i3};
    int at;
    NodeHdr* target = EditTarget(root, path, 4, &at);
    if (!target || n < 0) return;
    IUndo* record = nullptr;
    if (target->Type() == 2) {
        ListHdr* list = static_cast<ListHdr*>(target);
        record = RecordedInsert<InsListUndo>(list, n, at, [&] { return list->Insert(n, at) != 0; });
    } else if (target->Type() == 1) {
        NodeTab* table = static_cast<NodeTab*>(target);
        record = RecordedInsert<InsNTUndo>(table, n, at, [&] { return table->InsertSlots(n, at); });
    }
    if (record) Keep(record);
}

void Scene::Delete(int n, int i0, int i1, int i2, int i3) {
    const int path[] = {i0, i1, i2, i3};
    int at;
    NodeHdr* target = EditTarget(root, path, 4, &at);
    if (!target) return;
    if (target->Type() == 2) {
        ListHdr* list = static_cast<ListHdr*>(target);
        // The sum is done in 64 bits because at + n can overflow an int. With count 8, at 5 and a
        // huge n, m is 3; a start past the end gives a negative m.
        const int m = int64_t{at} + n > list->count ? list->count - at : n;
        if (m <= 0) return;
        DelListUndo* record = new (std::nothrow) DelListUndo(list, at, m);
        if (!record) return;
        if (!record->ok()) {
            delete record;
            return;
        }
        list->Remove(m, at);
        Keep(record);
    } else if (target->Type() == 1) {
        NodeTab* table = static_cast<NodeTab*>(target);
        const int clamped = int64_t{at} + n > table->count ? table->count - at : n;
        const int m = clamped > 0 ? clamped : 0;
        // Empties the slots first, so that the children go into undo records of their own before
        // RemoveSlots takes the slots out. The range stays below the count, so the table does not
        // grow here.
        for (int slot = at; slot < at + m; ++slot) ReplaceSlot(table, slot, nullptr);
        DelNTUndo* record = new (std::nothrow) DelNTUndo(table, at, m, table->count);
        if (!record) return;
        table->RemoveSlots(m, at);
        Keep(record);
    }
}
