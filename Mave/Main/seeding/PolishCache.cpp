/*
 * Releases the matrix blocks and nulls their pointers, so a repeated Clear does no harm.
 */
#include "Mave/Main/seeding/PolishCache.h"

#include <cstdlib>
#include <initializer_list>

void PolishCache::Clear() {
    for (Matrix* m : {&system, &rhs, &solution, &work}) {
        std::free(m->data);
        m->data = nullptr;
        m->rows = m->cols = m->size = 0;
    }
}
