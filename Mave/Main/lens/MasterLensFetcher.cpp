/*
 * Reads a lens type's advanced coefficients through one accessor each and loads a chosen frame's
 * values into a solver engine.
 */
#include "Mave/Main/lens/MasterLensFetcher.h"

MasterLensFetcher::MasterLensFetcher(Scene* s, int lensType, int table, int entity, int firstColumn)
    : scene(s), type(lensType), count(AdvLensCoefficientCount(lensType)) {
    accessors.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Consecutive columns follow coefficient order, so accessor i supplies adv[i] in
        // LoadFrame.
        accessors.push_back(std::make_unique<KeyAccessor>(1, scene, table, entity, firstColumn + i));
        accessors.back()->Build();
    }
}

void MasterLensFetcher::LoadFrame(SolverLensEngine& engine, int frame) {
    engine.model.type = type;
    for (int i = 0; i < count; ++i) engine.model.adv[i] = accessors[i]->GetDbl(frame);
    engine.identity = 0;
    engine.notClassic = type != kLensClassic;
    engine.SetupAdvanced();
}
