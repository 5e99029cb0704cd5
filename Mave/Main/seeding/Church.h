#pragma once
// Single-frame camera resection by global search: from a spiral of start centres around the known points,
// an exact three-point solve is carried through a list of focal lengths, every distinct solution is refined
// on all points, and the best is kept (Crank::EstimChurch).
//
// Inside, image points are undistorted tracker positions with y divided by the image aspect, so both axes
// are in half image widths; world points are centred on their mean and divided by their radius. A pose is
// a rotation R (row-major) and a centre C: a point X has camera coordinates c = R·(X − C) and, with focal
// length f, s = (f·c0, −f·c1, −c2) and image position (s0/s2, s1/s2). The unit camera ray of (x, y) is
// (x/f, −y/f, −1) normalised. A Church lives for one call; its tasks only read it, except that the
// refinement task writes each solution from exactly one thread.

#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

class Crank;

// One candidate pose, copied by value.
struct Pew {
    double error = 0;  // weighted RMS image error after refinement
    double focal = 0;
    double centre[3] = {};
    double rotation[9] = {};
    int startIndex = 0;
    int focalEnd = 0;     // its focal length ends the searched range
    int convergedAt = 0;  // Newton iteration of the last kept three-point solve; −1 when it failed
    int candidate = 0;    // index of the focal candidate whose solve gave it
};

class Church {
  public:
    // Gathers the object's usable observations at the frame (known near points with a nonzero weight),
    // undistorted through the frame's lens, and the focal candidates. obj and frame must be valid.
    Church(Crank* crank, int obj, int frame, int solveFocal);

    // Normalises the points, picks the three base points and builds the start list (a spiral over the
    // sphere of six radii). False when fewer than three observations are usable, the world points span
    // less than a plane, the image points all sit on their centroid, or the base points are collinear in
    // the image.
    bool Prepare();
    // Evaluates every start through the focal list and refines the distinct solutions, on the pool.
    void Search();
    // The best refined solution whose focal length is inside the range; false when there is none.
    bool Select(Pew& chosen);

    // When to < from, moves entry from of the observation arrays to position to, shifting the entries
    // between up by one.
    void BringTo(int from, int to);
    // Three-point solve from the record's focal and centre on the base points: writes centre, rotation and
    // converged at. Returns 1 when this solve converged with a proper rotation (det R > 0).
    int Chart(Pew& pew) const;
    // Gauss–Newton refinement on all points (with the focal length when withFocal); writes the error.
    void Polish(Pew& pew, int withFocal) const;
    // Weighted RMS image error of a record over all points.
    double RMSErr(const Pew& pew) const;
    // Appends pew to list unless a record within 0.001 in focal and 1e-14 in squared centre distance is
    // there already.
    static void AddDistinct(std::vector<Pew>& list, const Pew& pew);

    Crank* crank;
    int solveFocal;
    double aspect = 1;
    double inverseAspect = 1;
    // Focal lengths the three-point solves are carried through, longest first. A known focal length is
    // the last, led up to by the longer candidates of the searched range; every solution then takes it.
    std::vector<double> focals;
    std::vector<int> focalEnds;
    std::vector<QvPoint> imagePoints;
    std::vector<Vector> worldPoints;
    std::vector<double> weights;
    QvPoint imageCentroid{0, 0};
    Vector worldCentroid{0, 0, 0};
    double radius = 0;
    std::vector<Pew> starts;
    std::vector<Pew> solutions;
};

// qsort order of two Pew: start index ascending, then focal descending, then candidate ascending.
int SortByDirIDScl(const void* a, const void* b);

// Evaluates start records first … first + count − 1 into the list of the running thread.
class EvalSanctuaryTask : public ParallelTask {
  public:
    EvalSanctuaryTask(const Church& church, int threads) : lists(threads), church_(church) {}
    void Run(int first, int count, int thread) override;

    std::vector<std::vector<Pew>> lists;  // one per pool thread

  private:
    const Church& church_;
};

// Refines solutions first … first + count − 1 without the focal length.
class PolishSacredTask : public ParallelTask {
  public:
    explicit PolishSacredTask(Church& church) : church_(church) {}
    void Run(int first, int count, int thread) override;

  private:
    Church& church_;
};
