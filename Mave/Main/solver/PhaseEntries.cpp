// The operations on a phase's own entry of root table 14: main object, parameters and their
// descriptions, tracker selection and clearing of solve data.

#include "Mave/Main/solver/Phase.h"

Pint Phase::MainObj() { return -1; }
void Phase::SetMainObj(Pint) {}
int Phase::NPar() { return -256; }
void Phase::GetParName(int n, RString& out, int) { out.SPrintf("Param%d", n); }
int Phase::GetParInfo(int, GUITxSpec&, int) { return 0; }
double Phase::GetParSign(int, int) { return 1.0; }
void Phase::DelPar(int) {}
void Phase::AnimPar(int, double) {}
int Phase::IsAnimPar(int) { return 0; }
void Phase::RescaleAnimPar(int, double) {}
int Phase::GetParI(int) { return 0; }
double Phase::GetParD(int) { return 0; }
double Phase::GetParA(int, int) { return 0; }
int Phase::IsKeyParA(int, int) { return 0; }
void Phase::GetParS(int, RString& out) { out = ""; }
Pint Phase::GetParO(int) { return -1; }
TkInt Phase::GetParT(int) { return -1; }
Mint Phase::GetParM(int) { return -1; }
void Phase::SetParI(int, int) {}
void Phase::SetParD(int, double) {}
void Phase::SetParA(int, int, double) {}
void Phase::DelKeyParA(int, int, int) {}
void Phase::SetParS(int, const char*) {}
void Phase::SetParO(int, Pint) {}
void Phase::SetParT(int, TkInt) {}
void Phase::SetParM(int, Mint) {}
int Phase::GetParNSelected() { return 0; }
TkInt Phase::GetParSelected(int) { return -1; }
int Phase::GetParIsSelected(TkInt) { return 0; }
void Phase::SetParSelected(TkInt, int) {}
void Phase::SetParClearSelection() {}
void Phase::ClearSolveData() {}
