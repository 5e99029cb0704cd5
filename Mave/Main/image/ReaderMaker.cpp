/*
 * Keeps the maker in an atomic pointer, loaded once per call so that the pointer tested is the one
 * called.
 */
#include "Mave/Main/image/ReaderMaker.h"

#include <atomic>

namespace {

std::atomic<ReaderMaker> registered{nullptr};

}  // namespace

void RegisterReaderMaker(ReaderMaker maker) { registered.store(maker); }

Reader* MakeRegisteredReader(const RString& name) {
    const ReaderMaker maker = registered.load();
    return maker ? maker(name) : nullptr;
}
