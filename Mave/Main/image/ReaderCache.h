#pragma once
// A small pool of idle readers kept open for reuse, keyed by the file name they are marked with:
// at most three, newest first, never two with the same name. One mutex guards every operation for
// its whole scan, erase and insert; readers leaving the pool are deleted inside the lock.

#include <memory>
#include <mutex>
#include <vector>

#include "Mave/Main/image/Reader.h"

class ReaderCache {
  public:
    static constexpr int kMaxReaders = 3;

    ReaderCache() = default;
    ReaderCache(const ReaderCache&) = delete;
    ReaderCache& operator=(const ReaderCache&) = delete;
    // Deletes the readers still held.
    ~ReaderCache() = default;

    // Takes a released reader: null is ignored, a reader whose mark no longer verifies is deleted,
    // any other goes to MoveToCache.
    void Release(Reader* reader);
    // Stores reader at the front, replacing a reader of the same name and deleting the oldest when
    // three are held. A reader without a mark name is deleted. A reader already held leaves the
    // cache unchanged (the pointer gives up ownership).
    void MoveToCache(std::unique_ptr<Reader> reader);
    // Hands out the first held reader marked with name (byte-wise); empty when none.
    std::unique_ptr<Reader> TakeReaderForFilename(const RString& name);
    // Readers held.
    int Count();

  private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Reader>> readers;  // most recently cached first
};

// The process-wide reader cache, created on first call (safe from several threads) and destroyed
// at process exit.
ReaderCache* GlobalReaderCache();
