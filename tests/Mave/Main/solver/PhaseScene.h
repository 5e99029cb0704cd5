#pragma once
// A new scene on an application object (one camera, 0, with its shot, 0) with helpers that write
// fields directly, for phases to read and write.

#include <gtest/gtest.h>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/PassThruPhase.h"

class PhaseScene : public ::testing::Test {
  protected:
    void SetUp() override { app.NewScene(); }

    void SetI(int root, int entity, int field, int v) { app.Set(DT_INT, &v, sizeof v, root, entity, field); }
    void SetD(int root, int entity, int field, double v) {
        app.Set(DT_DBL, &v, sizeof v, root, entity, field);
    }
    template <class T>
    void SetRecord(int type, const T& v, int root, int entity, int field, int element = -1) {
        app.Set(type, &v, sizeof v, root, entity, field, element);
    }
    template <class T>
    void MakeList(int type, int root, int entity, int field, const T& prototype) {
        app.SetList(type, &prototype, sizeof prototype, root, entity, field);
    }
    // An advanced-constraint row with empty fields; returns its index.
    int NewConstraint() {
        const int row = app.GetCount(16);
        app.Sprout(16, row);
        return row;
    }

    QvoI app{1, nullptr};
    LeafPhase leaf{&app};
    PassThruPhase pass{&app};
};
