#pragma once
// One perspective observation as the rows the normal equations take: its weighted two-row residual
// (row 0 u, row 1 v; observed minus predicted) and the weighted derivative blocks of the prediction,
// with the columns they belong to. Built in fixed storage on the stack; the lens scratch blocks live in
// the worker's PartialCache. The views point into the record itself: build it where it is used.

#include "Mave/Main/solver/Crank.h"

class PartiaLens;

// The lens of an observation, resolved once per lens so that each observation calls it directly.
struct LensCall {
    enum Form : int { kAdvanced, kMaxi, kQuad, kNull };
    Form form;
    const PartiaLens* classic;       // the classic forms
    const SolverLensEngine* engine;  // kAdvanced: set up for the frame by the caller
};

// The classic lens trace's PartiaLens when it has one, else the engine.
LensCall ResolveLens(const LensTrace& lens, const SolverLensEngine* engine);

struct MeasurementRows {
    double point[2][3];
    double object[2][6];  // rotation 0-2, position x, y, z 3-5
    double camera[2][6];  // world-locked objects: the camera's pose, same layout
    double fov[2];
    double residual[2];

    int block;  // the frame block
    Strident frameBlocks[4];
    int frameColumns[4];
    int frameCount;
    Strident pointBlock;
    int pointColumn;  // -1: the point takes no rows
    Strident globalBlocks[3];
    int globalColumns[3];
    int globalCount;
    Strident residualView;
};

// Builds the rows of tracker (an index into the object's points) of object at solver frame frame.
// False when the observation adds nothing: the point is not solved, or the weight is zero or not finite.
// Writes the lens scratch blocks of scratch, which must be sized for the object's lens.
bool MeasureObservation(const Crank& run, const LensCall& lens, int object, int frame, int tracker,
                        PartialCache& scratch, MeasurementRows& rows);

// The rows of an observation of a 360-degree camera: residual and derivatives of the predicted ray's
// direction on the plane that touches the observed direction. False when the observation adds nothing:
// the point is not solved, the weight is zero or not finite, or the predicted ray has no direction.
bool MeasureVRObservation(const Crank& run, int object, int frame, int tracker, MeasurementRows& rows);

// Crank::JtJAccum of the rows into cache, or into the solve's matrices when cache is null.
void AccumulateRows(Crank& run, MeasurementRows& rows, PartialCache* cache);

// MeasureObservation, then Crank::JtJAccum into cache (or the solve's matrices when cache is null, the
// lens scratch then being the solve's serialScratch).
void AccumulateObservation(Crank& run, const LensCall& lens, int object, int frame, int tracker, PartialCache* cache);
