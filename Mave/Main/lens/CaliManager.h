#pragma once
// The process-wide owner of the image lens maps that do not depend on a frame: the shared identity map and
// the maps made from lens files, kept sorted by name. InitLensManager creates the one manager, cali_manager,
// at start-up; GetCaliMap makes the map of a frame's lens.

#include "Mave/Base/Tab.h"
#include "Mave/Main/lens/ClassicLensCali.h"
#include "Mave/Main/lens/FrameLens.h"
#include "Rin/CriticalSection.h"

// One lens file that the application knows.
struct LensFileEntry {
    RString name;
    RString path;
};

// The known lens files, owned by whoever adds them; read by UpdatedLenses, so changed only while no
// UpdatedLenses runs.
extern Tab<LensFileEntry*> lensList;

class CaliManager {
  public:
    // An empty list and the identity map, of which the manager holds one reference.
    CaliManager();
    // Releases the lens-file maps and the identity map.
    ~CaliManager();
    CaliManager(const CaliManager&) = delete;
    CaliManager& operator=(const CaliManager&) = delete;

    // The map for a frame's lens: the frame's own map when it has one; for the classic type the manager's
    // identity map when no term is set, else a classic map chosen by the terms that are set; for any other
    // type a SolverLensEngCali on which the caller calls SetPaddedAspect before use. fov is the horizontal
    // field of view in radians; maxRadius the largest aspect-scaled radius the caller needs. The result
    // carries no reference for the caller, who takes one with AddRef. Takes no lock; safe from several
    // threads.
    CaliMap* GetCaliMap(const FrameLens& d, double fov, double maxRadius) const;

    // Keeps the lens-file maps whose entry in lensList still names them and whose file has the same
    // last-write time, drops the others and sorts the list by name. Under the manager's lock.
    void UpdatedLenses();

    // The lens-file map of that name with a reference taken for the caller (who calls Release), or null.
    // Under the manager's lock.
    CaliMap* FindMap(const char* name);

    CRITICAL_SECTION critical;  // guards maps
    Tab<CaliMap*> maps;         // lens-file maps sorted by name, one reference held on each
    NullLensCali* nullMap;      // never changes while the manager lives
};

// The one manager; null until InitLensManager ran.
extern CaliManager* cali_manager;

// Creates cali_manager once (later calls do nothing) and brings its lens-file maps in line with lensList.
void InitLensManager();

// qsort order of two CaliMap pointers: strcmp of their names.
int SortToolsByStrictName(const void* a, const void* b);
