#pragma once
// The solver's working state, as far as the usage records read it.

struct Crank {
    // Finished solves of the process: 0 at load, raised by one as each solve builds its usage records.
    static inline int solver_id_counter = 0;
};
