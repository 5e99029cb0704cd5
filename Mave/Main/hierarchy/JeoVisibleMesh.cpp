// Drawing one mesh into the visibility grid: which object owns each vertex, the vertex projection,
// the front-face test and the face drawing, each on the worker pool.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoInfluence.h"
#include "Mave/Main/hierarchy/JeoVisible.h"
#include "Mave/Main/mesh/GMCache.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Vector3f.h"

namespace {

constexpr int kExcluded = 137;
// A weight passes when it would round to 255 on a scale of 0 to 255: 0.9981 is enough, 0.9979 is
// not.
constexpr double kSureWeight = 254.5 / 255;
// Keeps grid positions well inside the 16 bits in which the fragments hold columns and rows.
constexpr float kGridLimit = 30000;
constexpr int kMinChunk = 1024;

// At least 1, because BuildMesh divides by it.
int Workers() { return std::max(1, ParallelServer::numThreads()); }

// The projected vertices of a mesh: camera-space positions, grid positions with depth, validity.
struct Projection {
    std::vector<Vector3f> inCamera;
    std::vector<Vector3f> onGrid;  // column, row, depth
    // Bytes rather than vector<bool>, whose packed bits would make workers on neighbouring
    // vertices write the same memory.
    std::vector<uint8_t> valid;
};

class ParallelJMeshVertex : public ParallelTask {
  public:
    ParallelJMeshVertex(const JeoVisible& grid, const GMCache& cache, const Transform& toCamera,
                        Projection& out)
        : grid_(grid), cache_(cache), toCamera_(toCamera), out_(out) {
        for (int i = 0; i < 3; ++i) {
            // The narrowed copy serves float vertices; double vertices use the full matrix.
            for (int j = 0; j < 3; ++j) rotation_[i][j] = static_cast<float>(toCamera.r[i][j]);
            translation_[i] = static_cast<float>(toCamera.t[i]);
        }
    }

    // Each vertex writes its own slots of the three arrays, which must already have their full
    // size.
    void Run(int first, int count, int) override {
        for (int v = first; v < first + count; ++v) Project(v, CameraPosition(v));
    }

  private:
    Vector3f CameraPosition(int v) const {
        if (cache_.verticesD) {
            // Points are row vectors multiplied from the left. The sum is formed in double and
            // narrowed last, so large world offsets cancel before precision is lost.
            const double* p = cache_.verticesD + 3 * v;
            float c[3];
            for (int j = 0; j < 3; ++j)
                c[j] = static_cast<float>(p[0] * toCamera_.r[0][j] + p[1] * toCamera_.r[1][j] +
                                          p[2] * toCamera_.r[2][j] + toCamera_.t[j]);
            return {c[0], c[1], c[2]};
        }
        const float* p = cache_.verticesF + 3 * v;
        float c[3];
        for (int j = 0; j < 3; ++j)
            c[j] = p[0] * rotation_[0][j] + p[1] * rotation_[1][j] + p[2] * rotation_[2][j] + translation_[j];
        return {c[0], c[1], c[2]};
    }

    // Divides by depth, then scales to grid pixels: at focal 1 and 480 columns, x = 5 at depth 10
    // gives 0.5 * 240 + 239.5 = 359.5. A zero divisor is replaced by 1 to keep the result finite;
    // whether the vertex can be used is decided by the validity flag alone.
    void Project(int v, const Vector3f& c) {
        out_.inCamera[v] = c;
        const float sx = c.x * static_cast<float>(grid_.projection[0]);
        const float sy = c.y * static_cast<float>(grid_.projection[1]);
        const float d = -c.z;
        bool valid = d > grid_.nearLimit;
        const float gx = sx / (d != 0 ? d : 1);
        float gy;
        // The anamorphic distance shifts the depth that divides the rows, while columns use the
        // plain depth. Both depths must then exceed the near limit.
        if (grid_.anamorphic != 0) {
            const float da = d + static_cast<float>(grid_.anamorphic);
            valid = valid && da > grid_.nearLimit;
            gy = sy / (da != 0 ? da : 1);
        } else {
            gy = sy / (d != 0 ? d : 1);
        }
        const float px = gx * grid_.gridCentre[0] + grid_.gridCentre[2];
        const float py = gy * grid_.gridCentre[1] + grid_.gridCentre[3];
        // The comparisons are also false for NaN, so such a vertex becomes invalid.
        valid = valid && std::fabs(px) <= kGridLimit && py >= -kGridLimit && py <= kGridLimit;
        // The depth kept for the visibility test is the unshifted one.
        out_.onGrid[v] = {px, py, d};
        out_.valid[v] = valid ? 1 : 0;
    }

    const JeoVisible& grid_;
    const GMCache& cache_;
    const Transform& toCamera_;
    float rotation_[3][3];
    float translation_[3];
    Projection& out_;
};

// One invalid corner rules out the whole facet; nothing is clipped at the near limit. Call it
// after FacetIsSound, since the corner indices are used unchecked.
bool AllValid(const Projection& p, const MeshFace& f) {
    return p.valid[f.v[0]] && p.valid[f.v[1]] && p.valid[f.v[2]];
}

// Marks the facets that face the camera (one byte each).
class ParallelJeoBackhand : public ParallelTask {
  public:
    ParallelJeoBackhand(const GMCache& cache, const MeshFace* facets, const Projection& p, bool inverted,
                        std::vector<uint8_t>& front)
        : cache_(cache), facets_(facets), p_(p), sign_(inverted ? -1.0f : 1.0f), front_(front) {}

    void Run(int first, int count, int) override {
        for (int j = first; j < first + count; ++j) {
            const MeshFace& f = facets_[j];
            // Skipped facets keep the 0 that BuildMesh preset, so the drawing task need not test
            // their corners again.
            if (!cache_.FacetIsSound(f) || !AllValid(p_, f)) continue;
            const Vector3f& a = p_.inCamera[f.v[0]];
            const Vector3f& b = p_.inCamera[f.v[1]];
            const Vector3f& c = p_.inCamera[f.v[2]];
            // The camera is the origin here, so the facet's mean point is also the view direction,
            // and a normal against it faces the camera. Corners (0,0,-5), (1,0,-5), (0,1,-5) give
            // normal (0,0,1) and product -5: front. A facet without area gives 0 and counts as
            // front too.
            const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            const float nx = (uy * vz - uz * vy) * sign_, ny = (uz * vx - ux * vz) * sign_,
                        nz = (ux * vy - uy * vx) * sign_;
            const float third = 0.33333334f;
            const float mx = (a.x + b.x + c.x) * third, my = (a.y + b.y + c.y) * third,
                        mz = (a.z + b.z + c.z) * third;
            front_[j] = nx * mx + ny * my + nz * mz <= 0 ? 1 : 0;
        }
    }

  private:
    const GMCache& cache_;
    const MeshFace* facets_;
    const Projection& p_;
    float sign_;
    std::vector<uint8_t>& front_;
};

// Draws the facets whose three corners share an owner, with the worker's own bins.
class ParallelJeoFaceLift : public ParallelTask {
  public:
    ParallelJeoFaceLift(JeoFragBuffer& grid, const GMCache& cache, const MeshFace* facets,
                        const Projection& p, const std::vector<uint8_t>* front,
                        const std::vector<int>& owners)
        : grid_(grid), cache_(cache), facets_(facets), p_(p), front_(front), owners_(owners) {}

    void Run(int first, int count, int thread) override {
        for (int j = first; j < first + count; ++j) {
            const MeshFace& f = facets_[j];
            if (!cache_.FacetIsSound(f)) continue;
            // With front flags, validity is already part of the flag; without them (two-sided
            // meshes) it is tested here.
            if (front_ ? !(*front_)[j] : !AllValid(p_, f)) continue;
            // Three corners of -1 agree as well, so such a facet goes to the buffer under id -1.
            // The facet index goes along as the second id.
            const int id = owners_[f.v[0]];
            if (owners_[f.v[1]] != id || owners_[f.v[2]] != id) continue;
            grid_.Triangle(p_.onGrid[f.v[0]], p_.onGrid[f.v[1]], p_.onGrid[f.v[2]], id, j, thread);
        }
    }

  private:
    JeoFragBuffer& grid_;
    const GMCache& cache_;
    const MeshFace* facets_;
    const Projection& p_;
    const std::vector<uint8_t>* front_;
    const std::vector<int>& owners_;
};

}  // namespace

std::vector<int> JeoVisible::VertexOwners(Mint mesh, int vertexCount) const {
    // Assigns by overwriting: a start value, then the influence lists from the mesh's owner down
    // the hierarchy, then the exclusions. The last writer of a vertex wins.
    const Scene* scene = app->GetScene();
    const Pint owner = scene->GetI(kMeshRoot, mesh, kMeshObject);
    if (owner < 0 || owner >= objectCount)
        return std::vector<int>(static_cast<size_t>(vertexCount), objectCount + mesh);
    // An owner whose lists give it no vertex of this mesh holds the whole mesh; its hierarchy children
    // without meshes of their own then take the vertices they list.
    const JeoInfluence own(*app, owner, mesh);
    std::vector<int> ids(static_cast<size_t>(vertexCount), own.vertices.empty() ? owner : -1);
    // An object enters the queue at most once, so a loop among the parents cannot keep the walk
    // going.
    std::vector<uint8_t> queued(static_cast<size_t>(objectCount), 0);
    std::deque<Pint> queue = {owner};
    queued[owner] = 1;
    // Parents are handled before their children: if the owner lists vertices 0 to 9 and a child
    // lists 5 to 9, the child ends up with 5 to 9.
    while (!queue.empty()) {
        const Pint e = queue.front();
        queue.pop_front();
        for (Pint x = 0; x < objectCount; ++x) {
            // A child with a mesh of its own is passed over, and with it the branch below it.
            if (parents[x] != e || meshes[x] != -1 || queued[x]) continue;
            queued[x] = 1;
            queue.push_back(x);
        }
        const JeoInfluence influence(*app, e, mesh);
        for (std::size_t k = 0; k < influence.vertices.size(); ++k) {
            const int i = influence.vertices[k];
            if (i < 0 || i >= vertexCount) continue;
            // In a weighted list, a vertex shared between objects is not claimed and keeps the id
            // it had.
            if (influence.Weighted() && !(influence.weights[k] > kSureWeight)) continue;
            ids[i] = e;
        }
    }
    // Exclusions run last so that no influence list can take these vertices back.
    const int excluded = scene->GetCount(3, owner, kExcluded);
    for (int k = 0; k < excluded; ++k) {
        const int i = scene->GetI(3, owner, kExcluded, k);
        if (i >= 0 && i < vertexCount) ids[i] = -1;
    }
    return ids;
}

void JeoVisible::BuildMesh(Mint mesh, int frameAt) {
    // The early exits leave the buffer untouched, so a mesh that cannot be loaded or has no facets
    // draws nothing.
    if (mesh < 0 || mesh >= meshCount || gridWidth == 0 || gridHeight == 0) return;
    GMCache cache(app, mesh, frameAt);
    if (!cache.LoadVertices(0)) return;
    const int n = cache.vertexCount;
    const MeshFace* facets = cache.Facets();
    if (n == 0 || !facets || cache.facetCount == 0) return;
    Transform meshToWorld;
    app->GetMeshNetTrans(mesh, frameAt, meshToWorld);
    // With row vectors the left factor applies first: mesh to world, then world to camera.
    const Transform toCamera = meshToWorld * view;
    const std::vector<int> owners = VertexOwners(mesh, n);

    Projection p;
    p.inCamera.resize(static_cast<size_t>(n));
    p.onGrid.resize(static_cast<size_t>(n));
    p.valid.resize(static_cast<size_t>(n));
    const int workers = Workers();
    // Aims at four chunks per worker, rounded up to a multiple of 64: 100000 vertices on 8 workers
    // give 3125, hence 3136. For 10000 vertices the share is 313, and the minimum of 1024 applies.
    const int perWorker = (n + 4 * workers - 1) / (4 * workers);
    const int vertexChunk = perWorker <= kMinChunk ? kMinChunk : (perWorker + 63) / 64 * 64;
    ParallelJMeshVertex vertices(*this, cache, toCamera, p);
    // The facet passes read the projected vertices, so this run has to finish before they start.
    RunParallelTask(&vertices, 0, n, vertexChunk);

    const Scene* scene = app->GetScene();
    const int facetCount = cache.facetCount;
    std::vector<uint8_t> front;
    const bool twoSided = scene->GetI(kMeshRoot, mesh, kMeshTwoSided) != 0;
    if (!twoSided) {
        // Preset to 0, meaning not drawn, because the front-face test writes no flag for facets it
        // skips.
        front.assign(static_cast<size_t>(facetCount), 0);
        ParallelJeoBackhand backhand(cache, facets, p, scene->GetI(kMeshRoot, mesh, kMeshInverted) != 0,
                                     front);
        RunParallelTask(&backhand, 0, facetCount, std::max(kMinChunk, facetCount / (8 * workers)));
    }
    ParallelJeoFaceLift faces(*fragments, cache, facets, p, twoSided ? nullptr : &front, owners);
    RunParallelTask(&faces, 0, facetCount, std::max(kMinChunk, facetCount / (4 * workers)));
}
