#pragma once
// What the scalar and vector constraint-equation records (AdvCns1Eqn, AdvCns3Eqn) share: the solve, the
// row weight, the error-sum pointers and the derivative blocks with their column groups.
//
// A record is made on the stack for one row, filled by kernel calls, handed over once and destroyed.
// A column group is the first of three consecutive solver columns; a negative group marks a constant
// input, which gets no block. Each block holds w times the derivative of the row's residual with
// respect to its group's three values; the record owns its blocks. Solve thread only.
//
// A weight that is not finite counts as 0. A row whose value, blocks or error-sum terms come out not
// finite, or in which a kernel met a zero or non-finite denominator, adds nothing at the hand-off, to
// the normal equations or to the error sums.

#include <cmath>

#include "Mave/Base/Tab.h"

class Crank;

template <class Block>
struct AdvCnsEqnRecord {
    Crank* solve;             // receives the row; not owned
    double weight;            // w
    double squaredWeight;     // w·w
    double* errorSum;         // non-null: error-sum mode, no blocks are made
    double* weightSum;        // used with errorSum
    Tab<int> columns;         // group of each block
    Tab<Block*> blocks;       // owned
    bool degenerate = false;  // a kernel met a zero or non-finite denominator: the row is dropped

    AdvCnsEqnRecord(Crank* solveIn, double w, double* errorSumIn, double* weightSumIn)
        : solve(solveIn),
          weight(std::isfinite(w) ? w : 0),
          squaredWeight(weight * weight),
          errorSum(errorSumIn),
          weightSum(weightSumIn) {}
    AdvCnsEqnRecord(const AdvCnsEqnRecord&) = delete;
    AdvCnsEqnRecord& operator=(const AdvCnsEqnRecord&) = delete;
    ~AdvCnsEqnRecord() {
        for (int k = 0; k < blocks.count; ++k) delete blocks[k];
    }

    bool SumsOnly() const { return errorSum != nullptr; }

    // A new zeroed block for the group, appended after the others.
    Block& AddBlock(int column) {
        Block* block = new Block;
        blocks.Append(block);
        columns.Append(column);
        return *block;
    }

    // Whether a kernel may divide by d; a kernel that may not marks the row degenerate.
    static bool UsableDenominator(double d) { return d != 0 && std::isfinite(d); }

    // Whether the row may go to the normal equations with these value components.
    bool CanInsert(const double* value, int n) const {
        if (degenerate || solve == nullptr) return false;
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(value[i])) return false;
        for (int k = 0; k < blocks.count; ++k)
            for (int i = 0; i < blocks[k]->size; ++i)
                if (!std::isfinite(blocks[k]->store[i])) return false;
        return true;
    }
    // Whether the row may add error and weight to the sums.
    bool CanSum(double error, double weightPart) const {
        return !degenerate && weightSum != nullptr && std::isfinite(error) && std::isfinite(weightPart);
    }
};
