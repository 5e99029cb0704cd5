#pragma once
// Keeping the disk frame cache's folder under its size limit.

class RString;

// Deletes the "*.baff" files of folder other than keepPath (compared byte-wise on the full path),
// the oldest last-write time first, until the rest is at most limitGb (sizes in 2^30 bytes). A file
// that cannot be deleted stays counted. Nonzero when the rest fits.
int LimitDiskCache(const RString& folder, double limitGb, const RString& keepPath);
