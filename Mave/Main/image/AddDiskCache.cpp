#include "Mave/Main/image/AddDiskCache.h"

Reader* AddDiskCache(Reader* reader, const RString&) { return reader; }
