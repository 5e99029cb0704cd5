#include "Mave/Main/solver/SolverRate.h"

#include "Rin/Clock.h"

namespace {

double ComputeRate() {
    _LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 1e-9;
    return 1.0 / static_cast<double>(frequency.QuadPart);
}

// The static initialiser: the rate is set before any solve starts.
[[maybe_unused]] const double startupRate = SolverRate();

}  // namespace

double SolverRate() {
    static const double rate = ComputeRate();
    return rate;
}

int64_t SolverClock() {
    _LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
