#pragma once
// What the tracker-based kinds read of a member's point trace for their rows.

#include "Mave/Main/solver/PtTrace.h"

// The point's first solver column, or -1 when the point is held (pegged) and has none.
inline int MemberColumn(const PtTrace& p) { return p.pegLock ? -1 : p.pointColumn; }
