// Every writer of every facet, handed an index that names nothing (-1, the "none" that lookups return, or
// the count of its table), leaves the scene tree as it was and returns its failure value.

#include <gtest/gtest.h>

#include <string>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/mesh/CuMapInt.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshOriginalScratch.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

// Every byte of the tree under node, with its shape, as one text.
void Fingerprint(const NodeHdr* node, std::string& out) {
    // A missing child gets a mark of its own, so a table entry that turns from null into an empty
    // node, or back, still changes the text.
    if (!node) {
        out += 'n';
        return;
    }
    const int type = node->Type();
    out.append(reinterpret_cast<const char*>(&type), sizeof type);
    // A table writes its count and then its children in order, so an added, removed or moved
    // entity shows even where the bytes of the leaves stay the same.
    if (type == 1) {
        const NodeTab* table = static_cast<const NodeTab*>(node);
        out.append(reinterpret_cast<const char*>(&table->count), sizeof table->count);
        for (int i = 0; i < table->count; ++i) Fingerprint(table->children[i], out);
    } else if (type == 2) {
        // Type, element size and count go in ahead of the bytes; without them two lists that
        // divide the same bytes differently would look equal. The prototype is included because a
        // writer can change a list's default without touching any element.
        const ListHdr* list = static_cast<const ListHdr*>(node);
        const int shape[3] = {list->type, list->size, list->count};
        out.append(reinterpret_cast<const char*>(shape), sizeof shape);
        out.append(reinterpret_cast<const char*>(list->prototype), list->size);
        // An empty list adds no element bytes, so its data pointer is not read. The size is
        // widened to 64 bits before the multiplication, which keeps a long list from overflowing
        // int.
        if (list->count > 0)
            out.append(reinterpret_cast<const char*>(list->data), int64_t{list->size} * list->count);
    } else {
        // Any type other than 1 and 2 is read as a datum. Its length is written even when its data
        // pointer is null, so a length that changes alone is still seen.
        const Datum* datum = static_cast<const Datum*>(node);
        out.append(reinterpret_cast<const char*>(&datum->length), sizeof datum->length);
        if (datum->data) out.append(reinterpret_cast<const char*>(datum->data), datum->length);
    }
}

// Walks only what hangs from the root, so state kept in plain members of the scene object is not
// part of the comparison.
std::string Fingerprint(const Scene& scene) {
    std::string out;
    Fingerprint(scene.root, out);
    return out;
}

// A new scene with a camera (0) and a moving object (1) on shot 0, the camera's roto spline, one tracker
// and a box mesh, with nothing pending: every table the writers reach holds at least one entity. The
// single selection names the camera and the spline-change flag is clear, so a stray clear or mark shows.
void BuildScene(QvoI& app) {
    // With undo suppressed, the building steps leave nothing pending, which the test asserts
    // before it calls a writer. The counter is lowered again at the end, so the writers themselves
    // run with undo recording on.
    ++app.undoSuppress;
    app.NewScene();
    app.NewObj(1);
    app.NewTracker(0);
    // The new mesh's index goes straight into the call that gives it box geometry. The vertex row
    // needs this, since its count must be above zero.
    app.AnalyBlast(app.NewMesh(), 0, 1);
    // Written after the creating calls, so whatever those left in the selection and in the flag is
    // replaced by known values.
    const int32_t camera = 0, clear = 0;
    app.Set(DT_INT, &camera, 4, 0, scenef::kSelectedKind);
    app.Set(DT_INT, &camera, 4, 0, scenef::kSelectedIndex);
    app.Set(DT_INT, &clear, 4, 0, 39);
    --app.undoSuppress;
}

// Counts of the tables an index may name.
int Shots(const QvoI& a) { return a.GetCount(1); }
int Trackers(const QvoI& a) { return a.GetCount(2); }
int Objects(const QvoI& a) { return a.GetCount(3); }
int Meshes(const QvoI& a) { return a.GetCount(4); }
int Splines(const QvoI& a) { return a.GetCount(8); }
// Looks at mesh 0, the one BuildScene makes, because the vertex row passes mesh 0 and varies only
// the vertex.
int Vertices(const QvoI& a) { return a.GetCount(4, 0, 8); }
// Counts the points of spline 0, which is also the spline the point rows pass.
int SplinePoints(const QvoI& a) { return a.GetCount(9, 0); }
// This count and the ones below are fixed and do not come from the tree. Valid values here are 0
// to 6, so the indices tried are -1 and 7.
int Dofs(const QvoI&) { return 7; }
int AdvLensParms(const QvoI&) { return kAdvLensCoefficients; }
int KurveChannels(const QvoI&) { return 5; }
int StereoChannels(const QvoI&) { return 6; }

// Which indices name nothing for a writer.
enum Outside {
    kBoth,       // -1 and the count
    kCountOnly,  // -1 means "none" to this writer
    kNoneOnly,   // an element past the count grows its list
};

// One row tests one index argument of one writer. The function pointers accept only lambdas
// without captures, so a row can keep no state between calls and works from the application and
// the index alone.
struct WriterCase {
    const char* name;
    // Evaluated on the freshly built scene. The result is both the size of the valid range and the
    // first index past its end.
    int (*count)(const QvoI&);
    // Calls the writer with index i in the place under test and gives back its result (0 for none).
    int (*write)(QvoI&, int i);
    // Writers without a result are wrapped as "call, 0", so for them this value is 0 and the tree
    // comparison does the real work. SetShotStereoChanFixedValue and NewSpline report failure as
    // -1, since 0 could be taken for a valid answer.
    int failure;
    Outside outside;
};

// Mostly distinct nonzero numbers, so a key that was written after all would leave visible bytes
// in the tree.
const HexKey kHex = {1, 2, 3, 0.1, 0.2, 0.3, 2, 0};
const QvPoint kUV = {0.25, -0.5};

// A second word in a name tells which argument is varied. "SetObjJeoLock dof" keeps object 0 and
// tries -1 and 7 as the second argument, while the plain row varies the object and keeps 0 there.
// Entities that are not under test are given as entry 0, which BuildScene provides, so the varied
// index is what the writer has to refuse.
const WriterCase kWriters[] = {
    // Objects.
    {"AdjustCoarseConfig", Objects, [](QvoI& a, int i) { return a.AdjustCoarseConfig(i), 0; }, 0, kBoth},
    {"ResetSoftWeights", Objects, [](QvoI& a, int i) { return a.ResetSoftWeights(i), 0; }, 0, kBoth},
    {"InitObjJeo", Objects, [](QvoI& a, int i) { return a.InitObjJeo(i, -1), 0; }, 0, kBoth},
    {"SetObjJeoLock", Objects, [](QvoI& a, int i) { return a.SetObjJeoLock(i, 0, 5, 1.0), 0; }, 0, kBoth},
    {"SetObjJeoLock dof", Dofs, [](QvoI& a, int i) { return a.SetObjJeoLock(0, i, 5, 1.0), 0; }, 0, kBoth},
    {"SetObjJeoKeyFrame", Objects, [](QvoI& a, int i) { return a.SetObjJeoKeyFrame(i, 5, true), 0; }, 0, kBoth},
    {"UpdateObjJeoTotalError", Objects, [](QvoI& a, int i) { return a.UpdateObjJeoTotalError(i), 0; }, 0, kBoth},
    {"InternalAddMesh", Objects, [](QvoI& a, int i) { return a.InternalAddMesh(i, 0), 0; }, 0, kBoth},
    {"InternalAddMesh mesh", Meshes, [](QvoI& a, int i) { return a.InternalAddMesh(0, i), 0; }, 0, kBoth},
    {"InternalDropMesh", Objects, [](QvoI& a, int i) { return a.InternalDropMesh(i, 0), 0; }, 0, kBoth},
    {"CalcFOVSpline", Objects, [](QvoI& a, int i) { return a.CalcFOVSpline(i, 1, 1), 0; }, 0, kBoth},
    {"CalcPathSpline", Objects, [](QvoI& a, int i) { return a.CalcPathSpline(i, 1, 1), 0; }, 0, kBoth},
    {"SetObjHex", Objects, [](QvoI& a, int i) { return a.SetObjHex(i, 5, kHex, 1), 0; }, 0, kBoth},
    {"SetObjXFKey", Objects,
     [](QvoI& a, int i) {
         // The key is read from object 0, which exists, so SetObjXFKey gets a filled key and only
         // the object index is wrong. The read happens after the fingerprint was taken, so it too
         // must leave the tree unchanged.
         OldTransformKey key{};
         a.GetObjXFKey(0, 5, key, 1);
         return a.SetObjXFKey(i, 5, key, 1, -1), 0;
     },
     0, kBoth},
    {"SetObjAdvLensParm", Objects, [](QvoI& a, int i) { return a.SetObjAdvLensParm(0, i, 5, 0.1), 0; }, 0, kBoth},
    {"SetObjAdvLensParm n", AdvLensParms, [](QvoI& a, int i) { return a.SetObjAdvLensParm(i, 0, 5, 0.1), 0; }, 0,
     kBoth},
    {"SetObjAnamorphDistance", Objects, [](QvoI& a, int i) { return a.SetObjAnamorphDistance(i, 5, 2.0), 0; }, 0,
     kBoth},
    {"ResetLensDistortion", Objects, [](QvoI& a, int i) { return a.ResetLensDistortion(i, -1), 0; }, 0, kBoth},
    {"ResetObjAdvLensParms", Objects, [](QvoI& a, int i) { return a.ResetObjAdvLensParms(i, 1); }, 0, kBoth},
    {"ResetObjAdvLensParm", Objects, [](QvoI& a, int i) { return a.ResetObjAdvLensParm(0, i); }, 0, kBoth},
    {"ResetObjAdvLensParm n", AdvLensParms, [](QvoI& a, int i) { return a.ResetObjAdvLensParm(i, 0); }, 0, kBoth},

    // The application object.
    {"SetActiveObject", Objects, [](QvoI& a, int i) { return a.SetActiveObject(i, 0), 0; }, 0, kBoth},
    {"StereoPanSet", Shots, [](QvoI& a, int i) { return a.StereoPanSet(i, 0, 5, 0, 3, -1), 0; }, 0, kBoth},

    // Shots.
    {"ResetImgPrep", Shots, [](QvoI& a, int i) { return a.ResetImgPrep(i), 0; }, 0, kBoth},
    {"InitKurves", Shots, [](QvoI& a, int i) { return a.InitKurves(1, i), 0; }, 0, kBoth},
    {"ResetKurves", Shots, [](QvoI& a, int i) { return a.ResetKurves(1, i), 0; }, 0, kBoth},
    {"ResetKurveChan", Shots, [](QvoI& a, int i) { return a.ResetKurveChan(1, i, 0), 0; }, 0, kBoth},
    {"ResetKurveChan curve", KurveChannels, [](QvoI& a, int i) { return a.ResetKurveChan(1, 0, i), 0; }, 0, kBoth},
    {"SetShotScreenDefaults", Shots, [](QvoI& a, int i) { return a.SetShotScreenDefaults(i), 0; }, 0, kBoth},
    {"RegenAspect", Shots, [](QvoI& a, int i) { return a.RegenAspect(i, 0), 0; }, 0, kBoth},
    {"SetShotPreColor", Shots, [](QvoI& a, int i) { return a.SetShotPreColor(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreHue", Shots, [](QvoI& a, int i) { return a.SetShotPreHue(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreExposure", Shots, [](QvoI& a, int i) { return a.SetShotPreExposure(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreDistort", Shots, [](QvoI& a, int i) { return a.SetShotPreDistort(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreCubic", Shots, [](QvoI& a, int i) { return a.SetShotPreCubic(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreQuartic", Shots, [](QvoI& a, int i) { return a.SetShotPreQuartic(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreScale", Shots, [](QvoI& a, int i) { return a.SetShotPreScale(i, 5, 0.5), 0; }, 0, kBoth},
    {"SetShotPreVerticalScale", Shots, [](QvoI& a, int i) { return a.SetShotPreVerticalScale(i, 5, 0.5), 0; }, 0,
     kBoth},
    {"SetShotPreEccentricity", Shots, [](QvoI& a, int i) { return a.SetShotPreEccentricity(i, 5, 0.5), 0; }, 0,
     kBoth},
    {"DeleteShotPreColorKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreColorKey(i, 0, 8); }, 0, kBoth},
    {"DeleteShotPreHueKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreHueKey(i, 0, 8); }, 0, kBoth},
    {"DeleteShotPreExposureKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreExposureKey(i, 0, 8); }, 0,
     kBoth},
    {"DeleteShotPreDistortKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreDistortKey(i, 0, 8); }, 0, kBoth},
    {"DeleteShotPreCubicKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreCubicKey(i, 0, 8); }, 0, kBoth},
    {"DeleteShotPreQuarticKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreQuarticKey(i, 0, 8); }, 0, kBoth},
    {"DeleteShotPreScaleKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreScaleKey(i, 0, 8); }, 0, kBoth},
    {"DeleteShotPreVerticalScaleKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreVerticalScaleKey(i, 0, 8); },
     0, kBoth},
    {"DeleteShotPreEccentricityKey", Shots, [](QvoI& a, int i) { return a.DeleteShotPreEccentricityKey(i, 0, 8); },
     0, kBoth},
    {"GyroReset", Shots, [](QvoI& a, int i) { return a.GyroReset(i, 0), 0; }, 0, kBoth},
    {"ResetStereoGeometry", Shots, [](QvoI& a, int i) { return a.ResetStereoGeometry(i, 0), 0; }, 0, kBoth},
    {"TruncateStereoAxisLock", Shots, [](QvoI& a, int i) { return a.TruncateStereoAxisLock(i, 0, 0xFFF), 0; }, 0,
     kBoth},
    {"SetShotStereoChanFixedValue", Shots, [](QvoI& a, int i) { return a.SetShotStereoChanFixedValue(0, i, 1.0); },
     -1, kBoth},
    {"SetShotStereoChanFixedValue k", StereoChannels,
     [](QvoI& a, int i) { return a.SetShotStereoChanFixedValue(i, 0, 1.0); }, -1, kBoth},
    {"ResetBlipSettings", Shots, [](QvoI& a, int i) { return a.ResetBlipSettings(i, -1), 0; }, 0, kBoth},

    // Trackers.
    {"InitPlanarPortion", Trackers, [](QvoI& a, int i) { return a.InitPlanarPortion(i), 0; }, 0, kBoth},
    {"SetSelected", Trackers, [](QvoI& a, int i) { return a.SetSelected(i, 1), 0; }, 0, kBoth},
    {"SetTrackerEnable", Trackers, [](QvoI& a, int i) { return a.SetTrackerEnable(i, 5, 0), 0; }, 0, kBoth},
    {"SetTrackerHistory", Trackers, [](QvoI& a, int i) { return a.SetTrackerHistory(i, 5, 7, kUV, 0.1, 1), 0; }, 0,
     kBoth},
    {"SetTrackerKey", Trackers, [](QvoI& a, int i) { return a.SetTrackerKey(i, 5, kUV, 1), 0; }, 0, kBoth},
    {"ChopTrackerWeight", Trackers, [](QvoI& a, int i) { return a.ChopTrackerWeight(i, 0.5), 0; }, 0, kBoth},
    {"TrackerHandInterp", Trackers, [](QvoI& a, int i) { return a.TrackerHandInterp(i, 5, 0), 0; }, 0, kBoth},

    // Meshes.
    {"ResetMeshTexture", Meshes, [](QvoI& a, int i) { return a.ResetMeshTexture(i, -1), 0; }, 0, kBoth},
    {"SetMeshObject", Meshes, [](QvoI& a, int i) { return a.SetMeshObject(i, 0), 0; }, 0, kBoth},
    {"SetMeshObject object", Objects, [](QvoI& a, int i) { return a.SetMeshObject(0, i), 0; }, 0, kCountOnly},
    {"ClearMeshGeometry", Meshes, [](QvoI& a, int i) { return a.ClearMeshGeometry(i), 0; }, 0, kBoth},
    {"ClearMeshVertexNormals", Meshes, [](QvoI& a, int i) { return a.ClearMeshVertexNormals(i), 0; }, 0, kBoth},
    {"ClearMeshTextureCoords", Meshes, [](QvoI& a, int i) { return a.ClearMeshTextureCoords(i), 0; }, 0, kBoth},
    {"CalcMeshBoundBox", Meshes, [](QvoI& a, int i) { return a.CalcMeshBoundBox(i), 0; }, 0, kBoth},
    {"CalcMeshTextureRange", Meshes, [](QvoI& a, int i) { return a.CalcMeshTextureRange(i), 0; }, 0, kBoth},
    {"DeleteRawVertex", Meshes, [](QvoI& a, int i) { return a.DeleteRawVertex(i, 0), 0; }, 0, kBoth},
    {"DeleteRawVertex vertex", Vertices, [](QvoI& a, int i) { return a.DeleteRawVertex(0, i), 0; }, 0, kBoth},
    {"SetMeshSelected", Meshes, [](QvoI& a, int i) { return a.SetMeshSelected(i, 1), 0; }, 0, kBoth},
    {"ClearMeshOriginals", Meshes, [](QvoI& a, int i) { return a.ClearMeshOriginals(i), 0; }, 0, kBoth},
    {"GetMeshOriginalMaps", Meshes,
     [](QvoI& a, int i) {
         // The call's own result is returned here, so the row checks the failure value 0 as well
         // as the unchanged tree.
         MeshOriginalDesc maps;
         return a.GetMeshOriginalMaps(i, maps, 1);
     },
     0, kBoth},
    {"ClearMeshScratchData", Meshes, [](QvoI& a, int i) { return a.ClearMeshScratchData(i), 0; }, 0, kCountOnly},
    {"Paint", Meshes,
     [](QvoI& a, int i) {
         // Sixteen zeroed texels match the 4 by 4 size passed on, so a call that did go ahead
         // would still read inside the array.
         FRGBA texels[16] = {};
         return a.Paint(i, texels, 4, 4, 0), 0;
     },
     0, kBoth},
    {"AnalyBlast", Meshes, [](QvoI& a, int i) { return a.AnalyBlast(i, 0, 1); }, 0, kBoth},
    {"BlastBoxSide", Meshes,
     [](QvoI& a, int i) {
         // The map is built anew for each call, so nothing done to it can carry over to the next
         // index. The three directions are unit vectors at right angles, which leaves the mesh
         // index as the odd argument.
         CuMapInt map = {0, 1, 0, 1, 0};
         return a.BlastBoxSide(i, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, map), 0;
     },
     0, kBoth},
    {"BlastPyrSide", Meshes,
     [](QvoI& a, int i) {
         // Set up as for the box side, but with two direction vectors where that call takes three.
         CuMapInt map = {0, 1, 0, 1, 0};
         return a.BlastPyrSide(i, {0, 0, 0}, {0, -1, 0}, {1, 0, 0}, 2, 2, map), 0;
     },
     0, kBoth},

    // Roto splines.
    {"NewSpline shot", Shots, [](QvoI& a, int i) { return a.NewSpline(i, scene::FullSpline); }, -1, kCountOnly},
    {"InitAlphaLayer", Splines, [](QvoI& a, int i) { return a.InitAlphaLayer(i, "matte.png"), 0; }, 0, kBoth},
    {"AddMissingSplineRotoData", Splines, [](QvoI& a, int i) { return a.AddMissingSplineRotoData(i); }, 0, kBoth},
    {"SetSplinePtCorner", Splines, [](QvoI& a, int i) { return a.SetSplinePtCorner(i, 2, 1), 0; }, 0, kBoth},
    {"SetSplinePtCorner point", SplinePoints, [](QvoI& a, int i) { return a.SetSplinePtCorner(0, i, 1), 0; }, 0,
     kNoneOnly},
    {"RecalcRotoSpline", Splines, [](QvoI& a, int i) { return a.RecalcRotoSpline(i, 2), 0; }, 0, kBoth},
    {"RecalcRotoSpline point", SplinePoints, [](QvoI& a, int i) { return a.RecalcRotoSpline(0, i), 0; }, 0, kBoth},
    {"SetSplineObj", Splines, [](QvoI& a, int i) { return a.SetSplineObj(i, 0), 0; }, 0, kBoth},
    {"SetSplineObj object", Objects, [](QvoI& a, int i) { return a.SetSplineObj(0, i), 0; }, 0, kCountOnly},
};

// Each writer gets a scene of its own, so one that breaks the tree cannot hide another.
TEST(FacetWriterGuard, IndicesThatNameNothingChangeNothing) {
    for (const WriterCase& c : kWriters) {
        QvoI app{1, nullptr};
        BuildScene(app);
        // Checked before the writer runs, because the later check on pending edits means something
        // only if the list started out empty.
        ASSERT_EQ(app.pending.count, 0);
        // One snapshot serves both indices of a row. If the call with -1 changes the tree, the
        // check for the count fails as well, so the first failure of a row is the one to read.
        const std::string before = Fingerprint(app);
        // Taken before any call, so a writer that wrongly adds an entry cannot shift the index
        // tried next.
        const int count = c.count(app);
        // A count of zero would mean that BuildScene no longer makes the entity this row needs.
        // The assertion ends the whole test, so the rows after it are not run.
        ASSERT_GT(count, 0) << c.name;
        // With the two objects of BuildScene the indices are -1 and 2, one on each side of the
        // valid 0 and 1.
        for (int index : {-1, count}) {
            // "SetMeshObject object" is kCountOnly: -1 is a legal value there, so just the count
            // is tried. "SetSplinePtCorner point" is kNoneOnly: the count would append a point, so
            // just -1 is tried.
            if ((index == -1 && c.outside == kCountOnly) || (index == count && c.outside == kNoneOnly))
                continue;
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(index));
            EXPECT_EQ(c.write(app, index), c.failure);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both fingerprints, which
            // are long runs of raw bytes.
            EXPECT_TRUE(Fingerprint(app) == before) << "the scene tree changed";
            // Catches a writer that records an edit but happens to store the bytes that were there
            // before, which the fingerprint cannot show.
            EXPECT_EQ(app.pending.count, 0);
        }
    }
}

}  // namespace
