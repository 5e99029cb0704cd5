/*
 * Fills a scene with constraint rows for the trace tests. Add creates a row with its defaults,
 * links it to its owner and returns the row index, which the setters then take to override single
 * fields. Links are stored as RUIDs read back from the scene, so the object, the trackers and any
 * child rows must exist before the row that refers to them, and the rows must be complete before
 * traces are loaded from them.
 */
#pragma once
// Advanced-constraint rows written into an application object's scene, as the editing code would:
// increasing RUIDs, member and child lists of RUIDs, the owning object and its constraint list.

#include <initializer_list>
#include <set>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/scene/RUID.h"

// Holds a reference to the scene, which must outlive this object.
struct CnsRows {
    explicit CnsRows(QvoI& scene) : app(scene) {}

    RUID TrackerId(TkInt t) const { return app.GetRUID(kAdvCnsTrackerRoot, t, kAdvCnsTrackerId); }
    RUID RowId(int row) const { return app.GetRUID(kAdvCnsRoot, row, kAdvCnsId); }
    std::vector<RUID> Trackers(std::initializer_list<TkInt> trackers) const {
        std::vector<RUID> ids;
        for (TkInt t : trackers) ids.push_back(TrackerId(t));
        return ids;
    }
    std::vector<RUID> Rows(std::initializer_list<int> rows) const {
        std::vector<RUID> ids;
        for (int r : rows) ids.push_back(RowId(r));
        return ids;
    }

    // An enabled row of weight 1 owned by obj and listed on it.
    int Add(const char* name, const char* kind, const std::vector<RUID>& members, const std::vector<RUID>& children = {},
            Pint obj = 0) {
        // The current count is the index of the new row, so rows are appended and earlier indices
        // stay valid as handles.
        const int row = app.GetCount(kAdvCnsRoot);
        app.Sprout(kAdvCnsRoot, row);
        const RUID id = NewRUID();
        app.Set(DT_RUID, &id, sizeof id, kAdvCnsRoot, row, kAdvCnsId);
        SetText(&app, name, kAdvCnsRoot, row, kAdvCnsName);
        SetText(&app, kind, kAdvCnsRoot, row, kAdvCnsKind);
        SetInt(&app, 1, kAdvCnsRoot, row, kAdvCnsEnable);
        SetDouble(&app, 1.0, kAdvCnsRoot, row, kAdvCnsWeight);
        const RUID none = 0;
        for (int field : {int{kAdvCnsMembers}, int{kAdvCnsChildren}}) {
            // Both lists are created even when no ids were given, so a row without members or
            // children has empty lists instead of none. Elements are then written by index from 0.
            app.SetList(DT_RUID, &none, sizeof none, kAdvCnsRoot, row, field);
            const std::vector<RUID>& ids = field == kAdvCnsMembers ? members : children;
            for (size_t i = 0; i < ids.size(); ++i)
                app.Set(DT_RUID, &ids[i], sizeof(RUID), kAdvCnsRoot, row, field, static_cast<int>(i));
        }
        const RUID owner = app.GetRUID(kAdvCnsObjectRoot, obj, kAdvCnsObjectId);
        app.Set(DT_RUID, &owner, sizeof owner, kAdvCnsRoot, row, kAdvCnsObject);
        if (listed.insert(obj).second)
            app.SetList(DT_RUID, &none, sizeof none, kAdvCnsObjectRoot, obj, kObjectAdvCnsList);
        // Appending at the current count keeps the object's list in the order of the Add calls,
        // which the tests rely on when they index the loaded constraints.
        const int at = app.GetCount(kAdvCnsObjectRoot, obj, kObjectAdvCnsList);
        app.Set(DT_RUID, &id, sizeof id, kAdvCnsObjectRoot, obj, kObjectAdvCnsList, at);
        return row;
    }
    void SetI(int row, int field, int v) { SetInt(&app, v, kAdvCnsRoot, row, field); }
    void SetD(int row, int field, double v) { SetDouble(&app, v, kAdvCnsRoot, row, field); }
    void SetVec(int row, int field, const Vector& v) { app.Set(DT_VEC, &v, sizeof v, kAdvCnsRoot, row, field); }
    // The scene's advanced-constraint switch and overall weight.
    void EnableAll(double overallWeight = 1.0) {
        SetInt(&app, 1, 0, 115, -1);
        SetDouble(&app, overallWeight, 0, 116, -1);
    }

    QvoI& app;
    // Objects whose constraint list has been created through this helper. The list is set up on
    // the first Add for an object, and later calls just append to it.
    std::set<Pint> listed;
};
