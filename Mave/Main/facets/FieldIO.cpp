/*
 * Wraps the scene's untyped Set, SetList and Delete in typed calls, and reads records back as
 * plain bytes. The writers pass the address and byte size of a value together with its type code.
 * The readers zero the output first, so a failed or short read leaves no stale bytes. HasEntity
 * and FindEntityByRUID check or find the entity index that such paths need.
 */
#include "Mave/Main/facets/FieldIO.h"

#include <cstring>

#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"

void SetInt(Scene* scene, int value, int i0, int i1, int i2, int i3) {
    scene->Set(DT_INT, &value, sizeof value, i0, i1, i2, i3);
}

void SetDouble(Scene* scene, double value, int i0, int i1, int i2, int i3) {
    scene->Set(DT_DBL, &value, sizeof value, i0, i1, i2, i3);
}

void SetText(Scene* scene, const char* text, int i0, int i1, int i2, int i3) {
    // The length includes the terminating NUL, so "" is stored as one byte; text must not be null,
    // because strlen reads it.
    scene->Set(DT_STR, text, static_cast<int>(std::strlen(text)) + 1, i0, i1, i2, i3);
}

void SetRUIDValue(Scene* scene, RUID value, int i0, int i1, int i2) {
    scene->Set(DT_RUID, &value, sizeof value, i0, i1, i2);
}

void MakeList(Scene* scene, int type, const void* prototype, int size, int i0, int i1, int i2) {
    scene->SetList(type, prototype, size, i0, i1, i2);
}

void MakeChannel(Scene* scene, int i0, int i1, int i2, const GenKey& prototype) {
    scene->SetList(DT_GENKEY, &prototype, kGenKeyBytes, i0, i1, i2);
}

void DeleteAllElements(Scene* scene, int i0, int i1, int i2) {
    const int count = scene->GetCount(i0, i1, i2);
    // The trailing 0 is the first element to remove, placed after the three path indices, so the
    // path must use all three.
    if (count > 0) scene->Delete(count, i0, i1, i2, 0);
}

bool ReadElement(const Scene* scene, int i0, int i1, int i2, int e, void* out, int size) {
    std::memset(out, 0, size);
    const NodeHdr* node = scene->GetNode(i0, i1, i2);
    if (!node || node->Type() != 2 || e < 0) return false;
    const ListHdr* list = static_cast<const ListHdr*>(node);
    // An index at or past the count falls back to the prototype, and the read still succeeds.
    const unsigned char* record = e < list->count ? list->Record(e) : list->prototype;
    if (!record) return false;
    // Copies the smaller of the two sizes: a 32-byte record read into 8 bytes gives its first 8,
    // and a shorter record leaves the rest zero.
    std::memcpy(out, record, list->size < size ? list->size : size);
    return true;
}

bool ReadDatum(const Scene* scene, int i0, int i1, int i2, void* out, int size) {
    std::memset(out, 0, size);
    const NodeHdr* node = scene->GetNode(i0, i1, i2);
    // Node types up to DT_LIS are not datums, so the cast below must not see them.
    if (!node || node->Type() <= DT_LIS) return false;
    const Datum* datum = static_cast<const Datum*>(node);
    // A datum without data still returns true, with out all zero.
    if (datum->data) std::memcpy(out, datum->data, datum->length < size ? datum->length : size);
    return true;
}

bool HasEntity(const Scene* scene, int root, int index) {
    return index >= 0 && scene->GetSafeType(root, index) == DT_NOD;
}

int FindEntityByRUID(const Scene* scene, int root, int idField, RUID key) {
    // A root slot that is no table gets hi = 0, so the loop is skipped and the result is -1.
    int lo = -1, hi = scene->GetSafeType(root) == DT_NOD ? scene->GetCount(root) : 0;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const RUID at = scene->GetRUID(root, mid, idField);
        if (at == key) return mid;
        if (key < at)
            hi = mid;
        else
            lo = mid;
    }
    return -1;
}
