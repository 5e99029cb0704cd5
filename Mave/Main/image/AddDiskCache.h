#pragma once
// Wrapping a shot's reader in the disk frame cache when the "Disk Cache" folder preference names a
// folder and the shot's cache size lies within preferences 192 "mincacheshot" .. 193
// "maxcacheshot" and below 194 "maxdiskcache" (GB). The cache file is the folder's
// <shot file name without extension>_<16 hex digits of the XXH64 of the shot's absolute path>.baff, so
// that footage of the same name in other folders has a file of its own; an existing one is reused when
// it was made for this footage, else replaced. Cache files are made with mode 0644.

#include "Mave/Main/image/ImgBuffer.h"

class Reader;
class RString;

// Cache size in GB (2^30 bytes) of frameCount frames of format: slots and valid table.
double DiskCacheGb(const BAFFmt& format, int frameCount);

// The reader that serves the shot: a disk-cache reader owning reader, or reader itself.
Reader* AddDiskCache(Reader* reader, const RString& fileName);
