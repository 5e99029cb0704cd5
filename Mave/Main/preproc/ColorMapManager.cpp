/*
 * Keeps a name-sorted list of reference-counted colour maps and reads their files on demand.
 * UpdatedMaps rebuilds the list from lutFiles, carrying over maps whose files are unchanged and
 * adding unread placeholders for the others that exist. GetColorMap searches the list, swaps a
 * placeholder for its loaded map, or reads the key as a path and inserts the result. Both hold
 * critical from search to change, so an index found stays valid. The search depends on the sort
 * order, so each change to the list must preserve it.
 */
#include "Mave/Main/preproc/ColorMapManager.h"

#include <algorithm>
#include <cstring>

#include "Mave/Base/FileFunctions.h"
#include "Rin/FileTime.h"

ColorMapManager* colormap_manager = nullptr;

namespace {

// Binary search of maps for key: the index of an equal name, or -1 with *insert the sorted position.
int Find(const Tab<ColorMap*>& maps, const RString& key, int* insert) {
    // lo and hi start just outside the list, so an empty one skips the loop and gives position 0.
    // For key d in a, c, e the search ends with lo 1 and hi 2, so d belongs at 2. On a hit *insert
    // is not written.
    int lo = -1, hi = maps.count;
    while (hi - lo > 1) {
        const int mid = (lo + hi) >> 1;
        const int order = key.Cmp(maps[mid]->name);
        if (order == 0) return mid;
        if (order < 0)
            hi = mid;
        else
            lo = mid;
    }
    *insert = hi;
    return -1;
}

void InsertAt(Tab<ColorMap*>& maps, int at, ColorMap* map) {
    // Append makes the room and raises count first; the shift then overwrites the appended copy.
    // Inserting at 1 into three maps moves two pointers.
    maps.Append(map);
    memmove(maps.data + at + 1, maps.data + at, sizeof(ColorMap*) * (maps.count - 1 - at));
    maps[at] = map;
}

// Drops only the pointer; the list's reference must already have been released.
void RemoveAt(Tab<ColorMap*>& maps, int at) {
    memmove(maps.data + at, maps.data + at + 1, sizeof(ColorMap*) * (maps.count - 1 - at));
    --maps.count;
}

// A map of that name in maps, or null.
ColorMap* Named(const Tab<ColorMap*>& maps, const RString& name) {
    for (int i = 0; i < maps.count; ++i)
        if (maps[i]->name.Cmp(name) == 0) return maps[i];
    return nullptr;
}

// Holds the manager's lock for a scope.
class Locked {
  public:
    explicit Locked(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
    ~Locked() { LeaveCriticalSection(section_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    CRITICAL_SECTION* section_;
};

}  // namespace

int ColorMapLess(const ColorMap* a, const ColorMap* b) { return strcmp(a->name.Text(), b->name.Text()) < 0; }

ColorMapManager::ColorMapManager() { InitializeCriticalSection(&critical); }

// Takes no lock, so no other thread may still be using the manager.
ColorMapManager::~ColorMapManager() {
    for (int i = 0; i < maps.count; ++i) maps[i]->Release();
    for (int i = 0; i < lutFiles.count; ++i) delete lutFiles[i];
    DeleteCriticalSection(&critical);
}

ColorMap* ColorMapManager::GetColorMap(RString& key) {
    if (key.Length() == 0) return nullptr;
    Locked lock(&critical);
    int insert = 0;
    const int found = Find(maps, key, &insert);
    if (found >= 0) {
        ColorMap* map = maps[found];
        if (map->fileTime.dwLowDateTime != 0 || map->fileTime.dwHighDateTime != 0) {
            map->AddRef();
            return map;
        }
        // A placeholder: read its file into the same slot, under the listed name.
        const RString path = map->path;
        const RString name = map->name;
        map->Release();
        ColorMap* loaded = ReadColorMap(path.Text(), 0);
        if (loaded) {
            // The reader may have chosen another name, such as a title in the file; the listed one
            // keeps the slot in sorted order.
            loaded->name = name;
            maps[found] = loaded;
            // The map arrives with a count of 0: one reference is for the list, one for the
            // caller.
            loaded->AddRef();
            loaded->AddRef();
            return loaded;
        }
        RemoveAt(maps, found);
        // The first search hit and so left no insert position; this one misses and supplies it for
        // the path attempt below.
        Find(maps, key, &insert);
    }
    ColorMap* loaded = ReadColorMap(key.Text(), 1);
    if (!loaded) return nullptr;
    InsertAt(maps, insert, loaded);
    loaded->AddRef();
    loaded->AddRef();
    return loaded;
}

void ColorMapManager::UpdatedMaps() {
    Locked lock(&critical);
    Tab<ColorMap*> fresh;
    for (int i = 0; i < lutFiles.count; ++i) {
        const LutFileEntry& entry = *lutFiles[i];
        if (ColorMap* kept = Named(maps, entry.name)) {
            _FILETIME written;
            if (GetFileTime(entry.path.Text(), written) && CompareFileTime(&written, &kept->fileTime) == 0) {
                // The new list needs its own reference, because the old list's is released at the
                // end.
                kept->AddRef();
                fresh.Append(kept);
                continue;
            }
        }
        if (entry.path.Length() == 0 || !FileExists(entry.path.Text())) continue;
        ColorMap* placeholder = new ColorMap;
        placeholder->refCount = 1;
        placeholder->path = entry.path;
        entry.path.SplitPath(nullptr, nullptr, &placeholder->name, nullptr);
        fresh.Append(placeholder);
    }
    std::stable_sort(fresh.data, fresh.data + fresh.count,
                     [](const ColorMap* a, const ColorMap* b) { return ColorMapLess(a, b) != 0; });
    // Maps that were loaded by path and are not listed leave the registry here; a later request
    // reads them again.
    for (int i = 0; i < maps.count; ++i) maps[i]->Release();
    maps = std::move(fresh);
}
