#pragma once
// One MeshAccess::Paint call: the strokes of a mesh painted one after another into the alpha of a texel
// array. A stroke becomes brush spots along its path (every fifth of the radius) joined by segments; a
// texel's coverage falls from full strength within hardness times the radius of the nearest segment to
// nothing at the radius, and a closed stroke (first and last spot equal) also covers its inside fully.
// Texel (x, y) sits at integer position (x, y); stroke point (u, v) at (u (width - 1), v (height - 1)).
// The texture is painted in 16 x 16 blocks; each block is its own task item, so blocks run in parallel
// without locks.

#include "Mave/Base/ParallelServer.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/QvPoint.h"

class MeshAccess;
struct FRGBA;
struct MeshStrokeHeader;

class MTGPaintTask : public ParallelTask {
  public:
    // texels (width times height, row-major, both positive) are borrowed for the task's life.
    MTGPaintTask(MeshAccess* meshes, Mint mesh, FRGBA* texels, int width, int height);

    // Paints stroke (an index into field 45): spots, blocks, then the reached blocks on task_server.
    void PaintStroke(int stroke);
    // Reads one stroke and places its brush spots and segments; none when the stroke paints nothing.
    void SetupSpots(int stroke);
    // Marks the blocks the stroke's spots can reach, and for a closed stroke the blocks it may enclose.
    void SetupBlocks();
    // PaintBlock for list entries first to first + count - 1.
    void Run(int first, int count, int thread) override;
    // Paints the block of list entry entry.
    void PaintBlock(int entry);

  private:
    // The spots and segments reached by one block: first and last spot index (first > last for none)
    // and whether the block lies within a closed stroke's reach.
    struct BlockRecord {
        int first;
        int last;
        int fill;
    };

    // Reads the stroke's brush; false when it cannot paint.
    bool SetupBrush(const MeshStrokeHeader& header);
    void PlacePolylineSpots(const QvPoint* points, int n);
    void PlaceSmoothSpots(const QvPoint* points, int n);
    void PlaceSegments();
    // The texel position of stroke point p.
    QvPoint TexelPosition(const QvPoint& p) const;
    // Whether (x, y) has a non-zero winding number about the spot path (edges from spot i to i + 1).
    bool InsideSpots(double x, double y) const;

    MeshAccess* meshes_;
    Mint mesh_;
    FRGBA* texels_;
    int width_;
    int height_;

    int blocksAcross_;
    int blocksDown_;
    int blockCount_;

    float strength_ = 0;
    float hardness_ = 0;
    int brushRadius_ = 0;  // ceil(radius_), whole texels
    double radius_ = 0;    // texels
    double invRadius_ = 0;
    double invSoft_ = 0;  // 1 / (1 - hardness)

    Tab<QvPoint> spots_;
    Tab<QvPoint> directions_;  // unit direction of the segment from spot i to spot i + 1
    Tab<double> lengths_;

    Tab<BlockRecord> blocks_;
    Tab<int> paintList_;

    // Smooth-curve scratch: arc lengths, coordinates and their second derivatives.
    Tab<double> arcs_;
    Tab<double> xs_;
    Tab<double> ys_;
    Tab<double> x2_;
    Tab<double> y2_;
};
