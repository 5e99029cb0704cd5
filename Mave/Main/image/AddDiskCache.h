#pragma once
// Wrapping a shot's reader in the disk frame cache. For now no disk cache exists: every lookup
// would miss, so the shot's reader is used unchanged.

class Reader;
class RString;

// The reader that serves the shot: a disk-cache reader owning reader, or reader itself.
Reader* AddDiskCache(Reader* reader, const RString& fileName);
