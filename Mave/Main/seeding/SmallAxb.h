#pragma once
// Matrix::Axb on caller storage, for the estimators' small fixed systems.

// Least-squares solution x (cols values) of the row-major rows×cols system a·x = b (rows values) at the
// estimators' relative tolerance −1e-6. Returns what Matrix::Axb returns: the dropped singular-value count,
// −1 when the decomposition fails (x then zero). Any thread.
int SmallAxb(const double* a, int rows, int cols, const double* b, double* x);
