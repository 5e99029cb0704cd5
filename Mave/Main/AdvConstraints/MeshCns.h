#pragma once
// The "MeshLinked" constraint's trace: three or more trackers linked to vertices of a mesh, or to points
// inside its triangles, pose and scale that mesh (position, orientation, one uniform size: nine
// columns) so that every linked mesh point meets its tracker's point. The mesh's shape is kept. Each
// constraint keeps the link points of its own members, so two constraints linking one tracker do not
// mix their links. Written back as a shape result of uniform size, placing the linked mesh.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class Scene;

struct MeshCnsTrace : CnsTrace {
    // The base, then the link point of every member from the row's linked mesh.
    MeshCnsTrace(Phase* phase, ObjTrace* owner, int row);

    int MinActiveTrackers() const override { return 3; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 9; }
    int SolveCode() const override { return kAdvResultShape; }
    // The similarity that best takes the active linked members' link points onto their positions; 0
    // with fewer than three of them or when it cannot be found.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // The root-mean-square distance of the active linked members from their posed link points:
    // "%.4lg wcu".
    void HumanError(RString& text) override;
    // Writes the results, then places the linked mesh at the solved pose and size.
    void BackLoad(Phase* phase, const Transform& xf) override;

    std::vector<Vector> linkPoint;  // per member, mesh coordinates
    std::vector<uint8_t> linked;    // per member: 1 when it has a usable link

  private:
    bool IsUsable(size_t i) const { return linked[i] && IsMemberActive(static_cast<int>(i)); }
};

// The mean of the mesh points the tracker is linked to, vertex links and triangle links counting
// equally; links naming a vertex outside the mesh are skipped. false when the tracker has none.
bool MeshLinkPoint(const Scene* scene, Mint mesh, TkInt tracker, Vector& point);

// The world point of mesh point L posed at C with the orientation of angles and size sigma.
Vector PosedMeshPoint(const Vector& L, const Vector& C, const Vector& angles, double sigma);
