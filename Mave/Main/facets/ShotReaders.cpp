// How a shot gets its image reader: a placeholder for a shot without a file, else an idle reader
// of the reader cache, else one from the registered reader maker (none in the plug-in).

#include <cstring>
#include <new>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/NullReader.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/ReaderCache.h"
#include "Mave/Main/image/ReaderMaker.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kPrefKeepMissingRez = 485;

Reader* TakeCached(const RString& name) { return GlobalReaderCache()->TakeReaderForFilename(name).release(); }

}  // namespace

Reader* ShotAccess::GetShotNewEffReader(ShInt shot, RString& name) {
    if (name.Length() == 0) return new (std::nothrow) NullReader;
    RString base;
    name.SplitPath(nullptr, nullptr, &base, nullptr);
    const Scene* scene = GetScene();
    const int width = scene->GetI(1, shot, shotf::kWidth);
    const int height = scene->GetI(1, shot, shotf::kHeight);
    // A missing file whose size is known reads as the placeholder cached under its description.
    if (std::strncmp(base.Text(), "empty_shot_", 11) != 0 && shot >= 0 && !FileExists(name.Text()) &&
        PrefInt(kPrefKeepMissingRez) && width > 0 && height > 0) {
        RString placeholder;
        placeholder.SPrintf("empty_shot_%d_%d_%lg_%d_%lg", width, height,
                            scene->GetD(1, shot, shotf::kBaseAspect), FrameCount(shot),
                            scene->GetD(1, shot, shotf::kRate));
        return TakeCached(placeholder);
    }
    Reader* cached = TakeCached(name);
    return cached ? cached : MakeRegisteredReader(name);
}
