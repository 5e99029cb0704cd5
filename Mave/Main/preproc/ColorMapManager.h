#pragma once
// The registry of colour look-up tables that shots name, by a listed name or by file path. Loaded maps are
// shared between all frames that name the same file; a listed file is read the first time it is asked for.
// colormap_manager is the one manager, created at core start-up and never destroyed.

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/preproc/ColorMap.h"
#include "Rin/CriticalSection.h"

// One known look-up-table file: the name shots use and its full path.
struct LutFileEntry {
    RString name;
    RString path;
};

class ColorMapManager {
  public:
    // An empty manager: no maps, no listed files.
    ColorMapManager();
    // Releases the maps and deletes the listed file entries.
    ~ColorMapManager();
    ColorMapManager(const ColorMapManager&) = delete;
    ColorMapManager& operator=(const ColorMapManager&) = delete;

    // The map for key, a listed map's name or a file path, with one reference for the caller (who
    // calls Release); null for an empty key or when nothing can be read. A placeholder is read on its
    // first request; a key not found is read as a path and kept under that path. Under the lock
    // (files are read under it); safe from any thread.
    ColorMap* GetColorMap(RString& key);

    // Rebuilds the maps from lutFiles: a map whose file keeps its last-write time is kept, other
    // listed files that exist get a placeholder (read on first request), the rest are dropped; the
    // maps are sorted by name and the old set released. Under the lock.
    void UpdatedMaps();

    // Reads the look-up-table file at path into a new map with reference count 0, or null when it
    // cannot be opened, its kind (by extension: ".cube", ".1dlut", ".3dl", ".csp", ".ilut", ".olut",
    // any case) is unknown or its content is damaged. The map's name is the file's base name, a title
    // the file gives, or the path when nameIsPath is nonzero. On failure diagnostic (when given) says
    // why and, when a log exists, the reason is logged. Safe from any thread.
    static ColorMap* ReadColorMap(const char* path, int nameIsPath, RString* diagnostic = nullptr);

    CRITICAL_SECTION critical;  // guards maps and lutFiles
    Tab<ColorMap*> maps;        // sorted by name (ColorMapLess), one reference held on each
    // Known files, owned by the manager; changed only under critical. The core adds none.
    Tab<LutFileEntry*> lutFiles;
};

// 1 when a's name sorts before b's by byte comparison, else 0.
int ColorMapLess(const ColorMap* a, const ColorMap* b);

// The one manager; null until the core's start-up creates it.
extern ColorMapManager* colormap_manager;
