#pragma once
// The base of the seeders' minimisers (AutoRotMet, AutoVarMet, FarMet): a VarMet over some values of a
// configuration, holding the evaluator and the configuration whose other values stay as they are.

#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/seeding/AutoConfig.h"

template <class Cranker>
class ConfigMet : public VarMet {
  protected:
    ConfigMet(Cranker& cranker, const AutoConfig& start) : cranker_(cranker), fixed_(start) {}

    Cranker& cranker_;
    AutoConfig fixed_;
};
