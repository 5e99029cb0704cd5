/*
 * Chooses, shares and looks up reference-counted lens maps. GetCaliMap reads the frame's lens and
 * the constant identity map but not the list, so it needs no lock, while UpdatedLenses and FindMap
 * lock because both touch the list. UpdatedLenses must leave that list sorted by name, as FindMap
 * searches it by halving. It filters the maps already held and loads none from disk.
 */
#include "Mave/Main/lens/CaliManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Mave/Main/lens/SolverLensEngCali.h"
#include "Rin/File.h"
#include "Rin/FileTime.h"

Tab<LensFileEntry*> lensList;
CaliManager* cali_manager = nullptr;

namespace {

// The first map of that name, or null.
CaliMap* FirstNamed(const Tab<CaliMap*>& maps, const char* name) {
    for (int i = 0; i < maps.count; ++i)
        if (strcmp(maps[i]->name.Text(), name) == 0) return maps[i];
    return nullptr;
}

// Whether the file still exists with the last-write time the map was made from.
bool FileUnchanged(const LensFileEntry& entry, const CaliMap& map) {
    // Sharing for reading only makes the open fail while another handle has the file open for
    // writing, and the map then counts as changed and is dropped.
    HANDLE file = CreateFile(entry.path.Text(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    _FILETIME written;
    const bool same =
        GetFileTime(file, nullptr, nullptr, &written) && CompareFileTime(&written, &map.fileTime) == 0;
    CloseHandle(file);
    return same;
}

// The classic map for the terms that are set; radius is 1.05 times the largest radius the caller needs.
CaliMap* ClassicMap(const FrameLens& d, double radius, NullLensCali* nullMap) {
    CaliMap* map;
    if (d.squeeze == 1 && d.eccentricity == 1) {
        if (d.quartic != 0) {
            if (d.cubic != 0)
                map = new QuartLensCali(d.k, d.cubic, d.quartic);
            else
                map = new QuartOnlyLensCali(d.k, d.quartic);
        } else if (d.cubic != 0) {
            map = new CubeLensCali(d.k, d.cubic);
        } else if (d.k != 0) {
            return new QuadLensCali(radius, d.k);
        } else {
            return nullMap;
        }
    } else if (d.k == 0 && d.cubic == 0 && d.quartic == 0) {
        // With no radial term the eccentricity plays no part: squeeze 1, eccentricity 0.9 and zero
        // terms give a VScaleLensCali of 1, not the identity map.
        return new VScaleLensCali(d.squeeze);
    } else if (d.eccentricity < 0) {
        return new NegEccLensCali(d.k, d.quartic, d.squeeze, d.eccentricity, radius);
    } else {
        map = new FullLensCali(d.k, d.cubic, d.quartic, d.squeeze, d.eccentricity);
    }
    // BuildRemove reads rMax, so the radius has to be set first. A needed radius of 2 arrives here
    // as 2.1, and the removal table is extended towards a distorted radius of 2.1.
    map->rMax = radius;
    map->BuildRemove();
    return map;
}

}  // namespace

CaliManager::CaliManager() : nullMap(new NullLensCali) {
    InitializeCriticalSection(&critical);
    nullMap->AddRef();
}

CaliManager::~CaliManager() {
    for (int i = 0; i < maps.count; ++i) maps[i]->Release();
    nullMap->Release();
    DeleteCriticalSection(&critical);
}

CaliMap* CaliManager::GetCaliMap(const FrameLens& d, double fov, double maxRadius) const {
    if (d.lensMap) return d.lensMap;
    if (d.type == kLensClassic) return ClassicMap(d, 1.05 * maxRadius, nullMap);
    SolverLensModel model = SolverLensModelInitial();
    model.type = d.type;
    const int count = d.adv ? std::min(std::max(d.advCount, 0), kAdvLensCoefficients) : 0;
    for (int i = 0; i < kAdvLensCoefficients; ++i) model.adv[i] = i < count ? d.adv[i] : 0;
    // Written after the loop so that the pixel aspect replaces whatever the frame's coefficients
    // put in the squeeze slot.
    model.adv[kAdvTakingSqueeze] = d.pixelAspect;
    return new SolverLensEngCali(model, 1 / std::tan(fov / 2));
}

void CaliManager::UpdatedLenses() {
    EnterCriticalSection(&critical);
    Tab<CaliMap*> kept;
    if (lensList.count > 0 && maps.count > 0) {
        for (int i = 0; i < lensList.count; ++i) {
            const LensFileEntry& entry = *lensList[i];
            CaliMap* map = FirstNamed(maps, entry.name.Text());
            if (!map || !FileUnchanged(entry, *map)) continue;
            // The new list takes its reference before the old list gives up its own, so a
            // surviving map's count never reaches zero in between. Two entries of the same name
            // add the map twice, each with its own reference.
            map->AddRef();
            kept.Append(map);
        }
    }
    if (kept.count > 1) qsort(kept.data, kept.count, sizeof(CaliMap*), SortToolsByStrictName);
    for (int i = 0; i < maps.count; ++i) maps[i]->Release();
    maps = std::move(kept);
    LeaveCriticalSection(&critical);
}

CaliMap* CaliManager::FindMap(const char* name) {
    CaliMap* found = nullptr;
    EnterCriticalSection(&critical);
    int lo = 0, hi = maps.count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int order = maps[mid]->name.Cmp(name);
        if (order == 0) {
            found = maps[mid];
            // Taken under the lock: UpdatedLenses may release the list's reference as soon as it is left.
            found->AddRef();
            break;
        }
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    LeaveCriticalSection(&critical);
    return found;
}

void InitLensManager() {
    static std::once_flag once;
    // A concurrent first caller waits here until the manager is created and its list updated.
    std::call_once(once, [] {
        cali_manager = new CaliManager;
        cali_manager->UpdatedLenses();
    });
}

int SortToolsByStrictName(const void* a, const void* b) {
    // qsort passes the addresses of the elements, which are themselves pointers, hence the double
    // indirection.
    return strcmp((*static_cast<CaliMap* const*>(a))->name.Text(),
                  (*static_cast<CaliMap* const*>(b))->name.Text());
}
