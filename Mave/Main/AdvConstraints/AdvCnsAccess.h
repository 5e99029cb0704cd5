#pragma once
// The advanced-constraint facet of the scene: finds a kind's description, turns a constraint row's RUID
// references into table indices, gives the direction a row offers to compound constraints and clears
// solve results. Row, tracker, object and mesh numbers are indices into the scene's tables; -1 means
// none. The application object supplies the scene. One thread at a time uses it.

#include <vector>

#include "Mave/Main/facets/ISceneAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class AdvCnsDescription;

class AdvCnsAccess : public ISceneAccessor {
  public:
    // The registered description of the kind, or null.
    static const AdvCnsDescription* GetAdvCnsDescription(const char* kind);

    // Every row without its freeze switch: solve code 0, error text empty, the four result vectors zero,
    // each an undoable edit.
    void ClearAdvCnsSolve();

    // The row's owning object, member i, child row i and mesh, or -1 when the referenced RUID names none.
    // A member or child index past the end of its list reads the list's prototype element.
    Pint GetAdvCnsObj(int row) const;
    TkInt GetAdvCnsTrk(int row, int i) const;
    int GetAdvCnsChild(int row, int i) const;
    Mint GetAdvCnsMesh(int row) const;

    // The direction the row offers to a compound constraint: for shapes with orientation angles (result
    // types 7 and 8) row axis of their orientation matrix, otherwise result vector 0 as stored. An
    // unknown kind, or an axis outside 0 to 2 of a shape, gives (0, 0, 0).
    Vector GetAdvCnsNormal(int row, int axis) const;
    // The same with the kind looked up in the given descriptions.
    Vector GetAdvCnsNormal(int row, int axis, const std::vector<const AdvCnsDescription*>& registry) const;

    // The row the user is editing, -1 none; its output tracker takes an interface colour.
    int currentAdvCns = -1;

  protected:
    ~AdvCnsAccess() = default;
};
