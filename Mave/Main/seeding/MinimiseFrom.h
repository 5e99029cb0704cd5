#pragma once
// Runs a set-up VarMet from start values given in the parameters' own units.

class VarMet;

// Maps values (m.n doubles) to unit coordinates, searches, and leaves the point reached in values and in
// m.params. Returns the figure of merit there.
double MinimiseFrom(VarMet& m, double* values);
