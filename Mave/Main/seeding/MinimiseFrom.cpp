#include "Mave/Main/seeding/MinimiseFrom.h"

#include <vector>

#include "Mave/Main/numerics/VarMet.h"

double MinimiseFrom(VarMet& m, double* values) {
    std::vector<double> u(m.n);
    for (int i = 0; i < m.n; ++i) u[i] = m.halfRange[i] != 0 ? (values[i] - m.centre[i]) / m.halfRange[i] : 0;
    // Whether the search met its tests or ran out of iterations, the point it reached is its best.
    m.Search(u.data());
    for (int i = 0; i < m.n; ++i) values[i] = m.params[i] = m.centre[i] + m.halfRange[i] * u[i];
    return m.FOM();
}
