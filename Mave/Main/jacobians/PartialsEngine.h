#pragma once
// The lens engine of a measurement pass: one per pool task or serial pass, prepared for each advanced lens.

struct LensTrace;
struct SolverLensEngine;

// The engine's model between lenses: no classic distortion, eccentricity 1, squeeze 1 with distance
// 1/tan(30 degrees), not focal-relative.
void ResetEngineModel(SolverLensEngine& engine);

// Prepares the engine for the advanced lens at the frame: type, the coefficients' values at the frame,
// taking squeeze, aspect, every routine of the model. A type the engine does not know leaves it without
// an evaluator, so that the lens's observations are skipped. Not while another thread uses the engine.
void SetupEngine(SolverLensEngine& engine, const LensTrace& lens, int frame);
