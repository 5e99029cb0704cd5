/*
 * Writes small look-up-table files into a scratch folder, reads them back through
 * ColorMapManager::ReadColorMap and checks the resulting map or the failure message. Write returns
 * the path that Read takes, and Read empties the shared diagnostic before the reader runs, so a
 * message checked afterwards belongs to the latest call. The cases show how a header sizes the
 * lattice, in which order rows fill it, when curves are made, and which line number a damaged file
 * reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "Mave/Main/preproc/ColorMapManager.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

class ColorMapFiles : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it. Binary mode keeps line ends and zero bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads path; diagnostic_ keeps the reason of a failure.
    std::unique_ptr<ColorMap> Read(const std::string& path, int nameIsPath = 0) {
        diagnostic_.Clear();
        // A map comes back with refCount 0, so here the unique_ptr deletes it and no test calls
        // Release on it.
        return std::unique_ptr<ColorMap>(
            ColorMapManager::ReadColorMap(path.c_str(), nameIsPath, &diagnostic_));
    }

    std::string folder_ = ScratchFolder();
    RString diagnostic_;
};

// Lattice entries of an identity cube of side n, in red-fastest order.
std::string IdentityRows(int n) {
    std::string rows;
    // Blue is the outer loop and red the inner one: for n = 2 the rows start 0 0 0, 1 0 0, 0 1 0.
    // n must be at least 2 because n - 1 divides. For n = 17 the six decimals of to_string hold
    // every sixteenth exactly.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                rows += std::to_string(r / double(n - 1)) + " " + std::to_string(g / double(n - 1)) + " " +
                        std::to_string(b / double(n - 1)) + "\n";
    return rows;
}

const float* Entry(const ColorMap& map, int r, int g, int b) {
    // In memory red is the slowest index and blue the fastest, whichever order the file used. On a
    // side of 17, entry (3, 7, 11) starts at 3 * ((3 * 17 + 7) * 17 + 11) = 2991.
    return map.tableF + 3 * ((r * map.sizeG + g) * map.sizeB + b);
}

TEST_F(ColorMapFiles, CubeLatticeFillsRedFastestAndWraps) {
    // A side of 17 needs 17 * 17 * 17 = 4913 rows; the extra grey row at the end shows what
    // happens to surplus data.
    const std::string path = Write("grade.cube", "# comment\n\nTITLE \"Warm grade\"\nLUT_3D_SIZE 17\n" +
                                                     IdentityRows(17) + "0.5 0.5 0.5\n");
    const auto map = Read(path);
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    EXPECT_STREQ(map->name.Text(), "Warm grade");
    EXPECT_STREQ(map->path.Text(), path.c_str());
    EXPECT_TRUE(map->fileTime.dwLowDateTime != 0 || map->fileTime.dwHighDateTime != 0);
    EXPECT_EQ(map->refCount, 0);
    EXPECT_EQ(map->blueFastest, 0);
    EXPECT_EQ(map->sizeR * map->sizeG * map->sizeB, 4913);
    EXPECT_EQ(map->curveR, nullptr);
    // Three different indexes make a swapped axis show up in at least one of the checks below.
    const float* e = Entry(*map, 3, 7, 11);
    EXPECT_NEAR(e[0], 3 / 16.0, 1e-6);
    EXPECT_NEAR(e[1], 7 / 16.0, 1e-6);
    EXPECT_NEAR(e[2], 11 / 16.0, 1e-6);
    EXPECT_EQ(Entry(*map, 0, 0, 0)[0], 0.5f);  // the 4914th row went to the first entry
    // 0.5 * 65535 is 32767.5, which is stored as 32768.
    EXPECT_EQ(map->table16[0], 32768);
    EXPECT_NEAR(Entry(*map, 16, 16, 16)[2], 1, 1e-6);

    EXPECT_STREQ(Read(path, 1)->name.Text(), path.c_str());  // the path overrides the title
}

TEST_F(ColorMapFiles, CubeOneDimensionalRowsBuildCurves) {
    // Two identity rows give no curves at all.
    auto map = Read(Write("identity.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->curveR, nullptr);
    EXPECT_EQ(map->table16, nullptr);
    // Without a TITLE the name is the file's name, less its folder and extension.
    EXPECT_STREQ(map->name.Text(), "identity");

    // With a lattice too, the first rows are curves (knots spread over the 1-D domain), the rest lattice.
    map = Read(Write("both.1dlut",
                     "LUT_1D_SIZE 3\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 2\n"
                     "0 0 0\n0.25 0.5 1\n1 1 2\n" +
                         IdentityRows(2)));
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    // Red's outputs 0, 0.25, 1 sit on knots 0, 0.5, 1, so the middle one is off the identity and
    // the curve is kept.
    ASSERT_NE(map->curveR, nullptr);
    ASSERT_NE(map->curveB, nullptr);
    EXPECT_EQ(map->curveG, nullptr);  // (0, 0.5, 1) on knots (0, 0.5, 1) is the identity
    EXPECT_EQ(map->curveR->y[1], 0.25);
    EXPECT_EQ(map->curveB->x[2], 2);  // blue's domain runs to 2 ...
    EXPECT_EQ(map->curveB->y[2], 1);  // ... and its outputs are brought into the lattice's range
    // Blue's file values 0, 1, 2 are divided by the domain's width of 2, giving 0, 0.5, 1 on knots
    // 0, 1, 2.
    EXPECT_EQ(map->curveB->y[1], 0.5);
    // This is the second row after the three curve rows. Taking one curve row too many or too few
    // would shift the lattice and change this entry.
    EXPECT_EQ(Entry(*map, 1, 0, 0)[0], 1.0f);
}

TEST_F(ColorMapFiles, CubeInputRangesOfALatticeOnlyFile) {
    // The range gives each channel a line from (0, 0) to (2, 1). Full input 65535 stands for x = 1
    // and so maps to 0.5, and table index 1000 maps to 500.
    auto map = Read(Write("range.cube", "LUT_3D_INPUT_RANGE 0 2\nLUT_3D_SIZE 2\n" + IdentityRows(2)));
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    for (const ColorCurve* c : {map->curveR, map->curveG, map->curveB}) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->x[1], 2);
        EXPECT_EQ(c->table[65535], 32768);  // halves every channel before the lattice
        EXPECT_EQ(c->table[1000], 500);
    }
    map = Read(Write("dmin.cube", "DOMAIN_MIN 0.1 0.1 0.1\nLUT_3D_SIZE 2\n" + IdentityRows(2)));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->curveR, nullptr);  // the lattice's own minimum stays 0
}

TEST_F(ColorMapFiles, DamagedCubeFilesFailWithTheirLine) {
    const struct {
        const char* name;
        std::string text;
        int line;
    } kCases[] = {
        {"unknown keyword", "LUT_3D_SIZE 2\nLUT_FANCY yes\n", 2},
        {"empty title", "# x\nTITLE\n", 2},
        {"size without value", "LUT_3D_SIZE\n", 1},
        {"two numbers", "LUT_3D_SIZE 2\n0 0 0\n0.5 0.5\n", 3},
        {"one-point lattice", "LUT_3D_SIZE 1\n0 0 0\n", 1},
        {"huge lattice", "LUT_3D_SIZE 100000\n", 1},
        {"negative lattice", "LUT_3D_SIZE -17\n", 1},
        {"short range", "LUT_1D_INPUT_RANGE 0\n", 1},
        {"short domain", "DOMAIN_MAX 1 1\n", 1},
        {"binary noise", std::string("\x01\x7f\xff\xfe\0\x80 garbage\n", 15), 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(Write("bad.cube", c.text)), nullptr);
        // The leading quote is the one that closes the file name in the message, so digits within
        // the path cannot match by accident.
        const std::string expected = "' line " + std::to_string(c.line);
        EXPECT_NE(std::string(diagnostic_.Text()).find("Error in colormap information file '"),
                  std::string::npos)
            << diagnostic_.Text();
        EXPECT_NE(std::string(diagnostic_.Text()).find(expected), std::string::npos) << diagnostic_.Text();
    }
}

TEST_F(ColorMapFiles, ExtensionsChooseTheReaderInAnyCase) {
    EXPECT_NE(Read(Write("upper.CUBE", "LUT_3D_SIZE 2\n" + IdentityRows(2))), nullptr);
    // A csp that stops after its two header lines still yields a map.
    EXPECT_NE(Read(Write("mixed.Csp", "CSPLUTV100\n3D\n")), nullptr);
    // Cube text under an extension with no reader, or with no extension, gives no map.
    EXPECT_EQ(Read(Write("grade.txt", "LUT_3D_SIZE 2\n")), nullptr);
    EXPECT_EQ(Read(Write("noextension", "LUT_3D_SIZE 2\n")), nullptr);
    EXPECT_EQ(Read(folder_ + "/missing.cube"), nullptr);
    EXPECT_NE(Read(Write("empty.cube", "")), nullptr);  // no table at all: a map that changes nothing
}

TEST_F(ColorMapFiles, ThreeDlHeaderSizesTheLatticeBlueFastest) {
    std::string text = "# made by hand\n";
    // The first line of numbers sets the side by its count, here 17; the rows after it are output
    // triples, where 4095 reads as 1 and 2047.5 as 0.5.
    for (int i = 0; i < 17; ++i) text += std::to_string(i * 64) + " ";
    text += "\n4095 0 0\n1 2 3 4\n0 4095 2047.5\n";
    const auto map = Read(Write("film.3dl", text));
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    EXPECT_EQ(map->sizeR, 17);
    EXPECT_EQ(map->blueFastest, 1);
    EXPECT_EQ(Entry(*map, 0, 0, 0)[0], 1.0f);
    EXPECT_EQ(map->table16[0], 65535);
    // The four-number line was skipped: the next entry is (0, 0, 1).
    EXPECT_EQ(Entry(*map, 0, 0, 1)[1], 1.0f);
    EXPECT_NEAR(Entry(*map, 0, 0, 1)[2], 0.5, 1e-6);

    // A row with too few numbers is an error, while the four-number row above was merely skipped.
    EXPECT_EQ(Read(Write("bad.3dl", "0 512 1023\n0 0\n")), nullptr);
    EXPECT_NE(std::string(diagnostic_.Text()).find("line 2"), std::string::npos);
    EXPECT_EQ(Read(Write("tiny.3dl", "1023\n0 0 0\n")), nullptr);  // a one-point lattice
}

const char kCsp[] =
    "CSPLUTV100\n"
    "3D\n"
    "\n"
    "BEGIN METADATA\n"
    "this is not counted\n"
    "END METADATA\n"
    "2\n0 1\n1 0\n"          // red inverted
    "3\n0 0.5 1\n0 0.5 1\n"  // green identity
    "2\n0 0.5 1\n0 1\n"      // blue: wrong input count, no curve
    "2 2 2\n"
    " indented lines are skipped\n"
    "0 0 0\n1 0 0\n";

TEST_F(ColorMapFiles, CspPreCurvesAndLattice) {
    const auto map = Read(Write("show.csp", kCsp));
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    ASSERT_NE(map->curveR, nullptr);
    // The red curve maps 0 to 1 and 1 to 0, so the first table entry is full scale.
    EXPECT_EQ(map->curveR->table[0], 65535);
    EXPECT_EQ(map->curveG, nullptr);
    // A wrong number of inputs only drops the curve; a wrong number of outputs fails the whole
    // file, as the damaged cases below show.
    EXPECT_EQ(map->curveB, nullptr);
    EXPECT_EQ(map->sizeG, 2);
    EXPECT_EQ(map->blueFastest, 0);
    EXPECT_EQ(Entry(*map, 1, 0, 0)[0], 1.0f);  // red fastest; the rest stays zero
    EXPECT_EQ(Entry(*map, 1, 1, 1)[0], 0.0f);
}

TEST_F(ColorMapFiles, DamagedCspFilesFailWithTheirSignificantLine) {
    const std::string good(kCsp);
    const struct {
        const char* name;
        std::string text;
        int line;
    } kCases[] = {
        {"not 3D", "CSPLUTV100\n1D\n", 2},
        {"no signature", "CSPLUTV200\n3D\n", 1},
        {"knot count not a number", "CSPLUTV100\n3D\nmany\n", 3},
        {"output count differs", "CSPLUTV100\n3D\n2\n0 1\n0 0.5 1\n", 5},
        {"sizes missing", "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n2 2\n", 12},
        {"sizes too large", "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n2 2 99999\n", 12},
        {"four numbers in an entry", good + "1 2 3 4\n", 15},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(Write("bad.csp", c.text)), nullptr);
        EXPECT_NE(std::string(diagnostic_.Text()).find("' line " + std::to_string(c.line)), std::string::npos)
            << diagnostic_.Text();
    }
    // A line far longer than any buffer is read in pieces, never past its end.
    EXPECT_EQ(Read(Write("long.csp", "CSPLUTV100\n3D\n2\n" + std::string(600000, '7') + "\n")), nullptr);
}

// Makes one heading line, which is not counted as data, and then rows of three equal values
// falling by one from full. With full = rows - 1 the last row is 0.
std::string InfoRows(int rows, int full) {
    std::string text = "colormap information\n";
    for (int i = 0; i < rows; ++i) {
        const std::string v = std::to_string(full - i);
        text += v + "," + v + "," + v + "\n";
    }
    return text;
}

TEST_F(ColorMapFiles, InformationFilesNeedTheirExactRowCount) {
    // An olut needs 4096 rows and an ilut 16384. One row too few fails here, and one too many
    // fails at the end of the test.
    auto map = Read(Write("short.olut", InfoRows(4095, 4095)));
    EXPECT_EQ(map, nullptr);
    EXPECT_STREQ(diagnostic_.Text(), ("Wrong number of data lines in colormap information file '" + folder_ +
                                      "/short.olut', 4095 vs expected 4096.")
                                         .c_str());

    map = Read(Write("film.olut", InfoRows(4096, 4095)));
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    // Falling values keep the curves away from the identity; rising ones would leave no curve to
    // inspect.
    ASSERT_NE(map->curveG, nullptr);
    EXPECT_EQ(map->curveG->count, 4096);
    EXPECT_EQ(map->curveG->x[4095], 1.0);  // row 4095 maps x = 1
    EXPECT_EQ(map->curveG->y[4095], 0.0);
    EXPECT_EQ(map->curveG->table[0], 65535);

    map = Read(Write("scan.ILUT", InfoRows(16384, 16383)));
    ASSERT_NE(map, nullptr) << diagnostic_.Text();
    EXPECT_EQ(map->curveB->x[16383], 1.0);
    EXPECT_EQ(Read(Write("long.ilut", InfoRows(16385, 16383))), nullptr);
}

}  // namespace
