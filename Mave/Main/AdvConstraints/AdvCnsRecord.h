#pragma once
// The advanced-constraint record: constraint r is entity r of root table 16, a table whose slot n holds
// field n. Rows lie in ascending order of field 0, their identity, so a row is found by bisection. An
// object lists the identities of its own constraints in object field 273, in order.

// Root tables and identity fields the constraint references resolve through.
enum AdvCnsPaths : int {
    kAdvCnsTrackerRoot = 2,
    kAdvCnsObjectRoot = 3,
    kAdvCnsMeshRoot = 4,
    kAdvCnsRoot = 16,
    kAdvCnsTrackerId = 16,    // tracker field: DT_RUID
    kAdvCnsObjectId = 58,     // object field: DT_RUID
    kAdvCnsMeshId = 53,       // mesh field: DT_RUID
    kObjectAdvCnsList = 273,  // object field: DT_RUID list of its constraints
};

enum AdvCnsField : int {
    kAdvCnsId = 0,           // DT_RUID
    kAdvCnsName = 1,         // DT_STR
    kAdvCnsKind = 2,         // DT_STR, the kind string of a description
    kAdvCnsObject = 3,       // DT_RUID of the owning object
    kAdvCnsEnable = 4,       // DT_INT, 0 off
    kAdvCnsColour = 6,       // DT_INT, colour of a created output tracker
    kAdvCnsWeight = 8,       // DT_DBL, negative: not loaded by the solver
    kAdvCnsMembers = 9,      // DT_RUID list of member trackers
    kAdvCnsChildren = 10,    // DT_RUID list of child constraints
    kAdvCnsArg0 = 11,        // DT_DBL arguments 0 to 3 at fields 11 to 14
    kAdvCnsOptions = 15,     // DT_INT option bits of the kind
    kAdvCnsFreeze = 16,      // DT_INT, nonzero keeps the stored results through a solve
    kAdvCnsSolveCode = 17,   // DT_INT, 0 not solved, else the kind's result type
    kAdvCnsResult0 = 18,     // DT_VEC result vectors 0 to 3 at fields 18 to 21
    kAdvCnsError = 22,       // DT_STR error text of the last solve
    kAdvCnsOutputName = 25,  // DT_STR name of the output tracker
    kAdvCnsMesh = 26,        // DT_RUID of the constraint's mesh
    kAdvCnsMakeMesh = 27,    // DT_INT, nonzero writes the constraint out as a mesh
};

constexpr int kAdvCnsResultCount = 4;

// What a solved row holds in its result vectors.
enum AdvCnsResultType : int {
    kAdvResultNone = 0,
    kAdvResultSolved = 1,      // no geometric result
    kAdvResultLine = 2,        // unit axis, a point on the line
    kAdvResultPlane = 3,       // unit normal, (offset, 0, 0)
    kAdvResultFarPlane = 4,    // unit normal of the plane through the origin holding the directions
    kAdvResultPoint = 5,       // position
    kAdvResultSpacing = 6,     // step between neighbours, a point passed through
    kAdvResultShape = 7,       // position, angles, size: box (z != 0), rectangle (y != 0) or mesh (x)
    kAdvResultRound = 8,       // position, angles, (radius, 0, 0), (start, end, 0) along the axis
    kAdvResultFarSpacing = 9,  // unit S, unit R, (factor K, 0, 0)
};
