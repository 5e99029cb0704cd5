/*
 * Pools idle readers by mark name and passes ownership in and out. A taken reader leaves the pool,
 * so two callers cannot get the same one; Release brings it back if its file is unchanged.
 */
#include "Mave/Main/image/ReaderCache.h"

void ReaderCache::Release(Reader* reader) {
    if (!reader) return;
    if (!reader->VerifyMark()) {
        delete reader;
        return;
    }
    MoveToCache(std::unique_ptr<Reader>(reader));
}

void ReaderCache::MoveToCache(std::unique_ptr<Reader> reader) {
    if (!reader || reader->markName.Length() == 0) return;
    std::lock_guard<std::mutex> hold(mutex);
    for (auto held = readers.begin(); held != readers.end(); ++held) {
        if (held->get() == reader.get()) {
            // The pool already owns this object, so letting the argument delete it would leave a
            // dangling entry.
            reader.release();
            return;
        }
        if ((*held)->markName.Cmp(reader->markName) == 0) {
            readers.erase(held);
            // The erase invalidates the iterator, and names are unique, so the scan ends here.
            break;
        }
    }
    // Tested after the replacement, so swapping a same-named reader evicts no other.
    if (readers.size() >= static_cast<size_t>(kMaxReaders)) readers.pop_back();
    readers.insert(readers.begin(), std::move(reader));
}

std::unique_ptr<Reader> ReaderCache::TakeReaderForFilename(const RString& name) {
    std::lock_guard<std::mutex> hold(mutex);
    for (auto held = readers.begin(); held != readers.end(); ++held)
        if ((*held)->markName.Cmp(name) == 0) {
            // Moved out before the erase, which would otherwise delete the reader.
            std::unique_ptr<Reader> taken = std::move(*held);
            readers.erase(held);
            return taken;
        }
    return nullptr;
}

int ReaderCache::Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return static_cast<int>(readers.size());
}

ReaderCache* GlobalReaderCache() {
    static ReaderCache cache;
    return &cache;
}
