#pragma once
// Stand-ins for the element operations of the frame solve that the element tree does not have yet:
// hybrid tracker refresh and keying, the image flag, the zombie fill and the solve of non-affecting
// subtrees. Each keeps the name of the operation it stands for.

class JeoElement;

// Hybrid tracker records are kept as they are.
void JeoFetchTrackerData(JeoElement& e, int frame);
void JeoKeyHybridTrackers(JeoElement& e, int frame);
void JeoMarkTrackersSolved(JeoElement& e);

// 1 when the element contributes an image figure of merit: it has a mesh of its own, no hybrid tracker,
// DOFs to solve in its chain, the solve is not an evaluation and the object is hierarchy-tracked.
int JeoCheckIfGeo(const JeoElement& e, bool evaluate);

// Fills the frame from the lock channels: pose, transform key and an error of 1.0, for e and, with
// recurse, its subtree.
void JeoZombie(JeoElement& e, int frame, bool recurse, int refit);

// Solves, each with a solver of its own, the children below e that do not affect their parents, after
// e; true when every such solve succeeded.
bool JeoSolveUnaffecting(JeoElement& e, int frame, int direction, int refit, bool evaluate);
