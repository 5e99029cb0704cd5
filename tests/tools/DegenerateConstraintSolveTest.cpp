#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConstrainedSolve.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

struct DegenerateCase {
    const char* name;
    const char* kind;  // of the row, named K
    std::vector<TkInt> members;
    double ratio, weight;
    std::string message;  // what the solve says about the row
    int code;             // the row's solve code afterwards
};

// Rows that cannot hold on a 50-tracker shot, ten of whose trackers lie on one line: each is refused or
// bounded with its message, its state says what became of it, and the rest of the solve comes out as
// without it (the solve succeeds, the camera is no worse).
TEST(DegenerateConstraintSolve, RowsThatCannotHoldLeaveTheSolveAsWithoutThem) {
    std::vector<Vector> line;
    for (int i = 0; i < 10; ++i) line.push_back({-1.0 + 0.22 * i, 7 + 0.05 * i, 0.1 * i - 0.4});
    ConstrainedSolve s(line);
    RString first;
    s.freeOut.GetRS(first, kTrkTrackerRoot, 0, 0);
    const std::string twice = "Camera01: K: " + std::string(first.Text()) + " is listed twice. ";
    const std::string offPlane = "Camera01: K: The trackers do not span a plane, not activated.";
    const std::string atOnePoint = "Camera01: K: The trackers are all at one point, not activated.";
    const std::string ratio0 = "Camera01: K: The ratio should be above 0. ";
    const std::string bounded = "is more than the solve can carry, 10000 used.";
    const std::string w300 = "K: Weight 1e+300 " + bounded, w12 = "K: Weight 1e+12 " + bounded;
    const DegenerateCase kCases[] = {
        {"cylinder on one tracker", "Cylinder", {3, 3, 3, 3, 3, 3, 3, 3}, 1, 10, atOnePoint, kAdvResultNone},
        {"rectangle on one tracker", "Rectangular", {3, 3, 3, 3}, 1, 10, offPlane, kAdvResultNone},
        {"box on a line", "Box", {0, 1, 2, 3, 4, 5, 6, 7}, 1, 1, offPlane, kAdvResultNone},
        {"rectangle on a line", "Rectangular", {0, 3, 6, 9}, 1, 10, offPlane, kAdvResultNone},
        {"circle on a line", "Circle", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 100, offPlane, kAdvResultNone},
        {"weight 1e300", "EvenlySpaced", {0, 1, 2, 3}, 1, 1e300, w300, kAdvResultSpacing},
        {"weight 1e12", "EvenlySpaced", {0, 1, 2, 3}, 1, 1e12, w12, kAdvResultSpacing},
        {"ratio with A = B", "DistanceRatio", {0, 0, 1, 2}, 1, 1, twice, kAdvResultNone},
        {"ratio 0", "DistanceRatio", {0, 1, 2, 3}, 0, 1, ratio0, kAdvResultNone},
        {"spacing with A, A, B", "EvenlySpaced", {0, 0, 1}, 1, 1, twice, kAdvResultNone},
    };
    for (const DegenerateCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = s.messages.size();
        const auto addRow = [&c](CnsRows& rows) {
            std::vector<RUID> ids;
            for (TkInt t : c.members) ids.push_back(rows.TrackerId(t));
            const int row = rows.Add("K", c.kind, ids);
            rows.SetD(row, kAdvCnsArg0, c.ratio);
            return row;
        };
        EXPECT_EQ(s.SolveWith(addRow, c.weight, "cns"), 0);
        const std::string said = s.messages.substr(before);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_EQ(said.find("not a crisp solution"), std::string::npos) << said;
        EXPECT_EQ(s.out.GetI(kAdvCnsRoot, s.row, kAdvCnsSolveCode), c.code);
        s.ExpectCameraNoWorse();
    }
}

}  // namespace
