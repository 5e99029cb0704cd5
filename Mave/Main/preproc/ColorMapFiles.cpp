// The look-up-table file readers behind ColorMapManager::ReadColorMap and ColorMap::ReadResolve.

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/preproc/ColorMap.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Rin/FileTime.h"

namespace {

// Closes the file when the reader returns.
struct FileCloser {
    // unique_ptr calls its deleter for non-null pointers only, so fclose never receives null after
    // a failed open.
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool Is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

void LineError(RString& why, const char* path, int line) {
    why = "Error in colormap information file '";
    why += path;
    why += "' line ";
    why += line;
}

// Sets all three lattice sizes to n and allocates the lattice.
bool BuildCubic(ColorMap& map, int n) {
    // The size is not checked here: Build refuses values outside its limits, and the caller turns
    // that into a line error.
    map.sizeR = map.sizeG = map.sizeB = n;
    return map.Build();
}

// The slot owns its curve, so an earlier one is deleted when a file sets the same channel again. A
// null curve leaves the slot empty.
void SetCurve(ColorCurve*& slot, ColorCurve* curve) {
    delete slot;
    slot = curve;
}

// ".cube" and ".1dlut": keyword lines, then 1-D rows and 3-D entries (red fastest).
bool ReadCube(FILE* file, const char* path, ColorMap& map, RString& why) {
    map.blueFastest = 0;
    // Both stay 0 until their keyword appears. Number rows that come before any size line are
    // parsed and then ignored.
    int size1 = 0, size3 = 0;
    float min1[3] = {0, 0, 0}, max1[3] = {1, 1, 1};
    float min3 = 0, max3[3] = {1, 1, 1};
    Tab<double> values[3];
    char line[1024];
    for (int lineNo = 1; fgets(line, sizeof(line), file); ++lineNo) {
        char key[201];
        if (sscanf(line, "%200s", key) != 1 || key[0] == '#') continue;
        bool ok = true;
        if (Is(key, "TITLE") || Is(key, "BMD_TITLE")) {
            char title[sizeof(line)];
            // Tries a quoted title first, then takes the rest of the line. The buffer is as large
            // as the line, so neither scan can overrun it.
            ok = sscanf(line, "%*s \"%[^\"]\"", title) == 1 || sscanf(line, "%*s %[^\n\r]", title) == 1;
            if (ok) map.name = title;
        } else if (Is(key, "LUT_1D_SIZE")) {
            ok = sscanf(line, "%*s %d", &size1) == 1;
        } else if (Is(key, "LUT_3D_SIZE")) {
            // The lattice is allocated as soon as the size is known, because the entries that
            // follow are stored directly.
            ok = sscanf(line, "%*s %d", &size3) == 1 && BuildCubic(map, size3);
        } else if (Is(key, "LUT_1D_INPUT_RANGE")) {
            float lo, hi;
            ok = sscanf(line, "%*s %f %f", &lo, &hi) == 2;
            if (ok)
                for (int c = 0; c < 3; ++c) {
                    min1[c] = lo;
                    max1[c] = hi;
                }
        } else if (Is(key, "LUT_3D_INPUT_RANGE")) {
            float lo, hi;
            ok = sscanf(line, "%*s %f %f", &lo, &hi) == 2;
            if (ok) {
                min3 = lo;
                max3[0] = max3[1] = max3[2] = hi;
            }
        } else if (Is(key, "DOMAIN_MIN")) {
            ok = sscanf(line, "%*s %f %f %f", &min1[0], &min1[1], &min1[2]) == 3;
            if (ok) memcpy(max3, max1, sizeof(max3));
        } else if (Is(key, "DOMAIN_MAX")) {
            ok = sscanf(line, "%*s %f %f %f", &max1[0], &max1[1], &max1[2]) == 3;
            if (ok) memcpy(max3, max1, sizeof(max3));
        } else {
            float rgb[3];
            ok = sscanf(line, "%f %f %f", &rgb[0], &rgb[1], &rgb[2]) == 3;
            // The first size1 rows belong to the curves and later ones to the lattice. With a 1-D
            // size of 16 and a 3-D size of 2, rows 1 to 16 fill the curves and the next 8 the
            // lattice.
            if (ok && size1 != 0 && values[0].count < size1) {
                for (int c = 0; c < 3; ++c) values[c].Append(rgb[c]);
            } else if (ok && size3 != 0) {
                map.StoreNext(rgb);
            }
        }
        if (!ok) {
            LineError(why, path, lineNo);
            return false;
        }
    }

    ColorCurve** curves[3] = {&map.curveR, &map.curveG, &map.curveB};
    if (size1 != 0) {
        // Counts the rows actually read, which may be fewer than size1; the knots below are spaced
        // by this count.
        const int n = values[0].count;
        if (size3 != 0)  // 1-D outputs feed the lattice: bring them into its input range
            for (int c = 0; c < 3; ++c) {
                const double span = static_cast<double>(max3[c]) - min3;
                // With a lattice input range of 0 to 4, a curve output of 2 becomes 0.5. An empty
                // range gives factor 0 instead of a division by zero.
                const double s = span == 0 ? 0 : 1 / span;
                for (int i = 0; i < n; ++i) values[c][i] = (values[c][i] - min3) * s;
            }
        // Fewer than two rows make no curve, and the spacing below would divide by n - 1 = 0.
        if (n >= 2)
            for (int c = 0; c < 3; ++c) {
                Tab<double> x;
                // Spreads the knots evenly over the input range: five rows over 0 to 1 sit at 0,
                // 0.25, 0.5, 0.75 and 1.
                for (int i = 0; i < n; ++i)
                    x.Append(min1[c] + (static_cast<double>(max1[c]) - min1[c]) * i / (n - 1));
                SetCurve(*curves[c], ColorMap::BuildMap(x, values[c]));
            }
    } else if (size3 != 0 && (min3 != 0 || max3[0] != 1 || max3[1] != 1 || max3[2] != 1)) {
        // There are no 1-D rows to carry the range, so a straight line with two knots does it: for
        // a range of 0 to 2, input 1 reaches the lattice as 0.5.
        for (int c = 0; c < 3; ++c) {
            Tab<double> x, y;
            x.Append(min3);
            x.Append(max3[c]);
            y.Append(0);
            y.Append(1);
            SetCurve(*curves[c], ColorMap::BuildMap(x, y));
        }
    }
    return true;
}

// ".3dl": a header whose token count is the lattice size, then 12-bit entries (blue fastest).
bool Read3dl(FILE* file, const char* path, ColorMap& map, RString& why) {
    map.blueFastest = 1;
    bool haveHeader = false;
    char line[1024];
    for (int lineNo = 1; fgets(line, sizeof(line), file); ++lineNo) {
        char first[1001];
        if (sscanf(line, "%1000s", first) != 1 || first[0] == '#') continue;
        if (!haveHeader) {
            // The header's numbers are counted and their values ignored: 17 tokens mean a side of
            // 17 and so 4913 entries.
            int tokens = 0;
            for (const char* p = line; *p;) {
                p += strspn(p, " \t\r\n");
                if (!*p) break;
                ++tokens;
                p += strcspn(p, " \t\r\n");
            }
            if (!BuildCubic(map, tokens)) {
                LineError(why, path, lineNo);
                return false;
            }
            haveHeader = true;
            continue;
        }
        float v[4];
        const int got = sscanf(line, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
        // The fourth number is requested only to recognise longer rows, which are skipped;
        // anything with fewer than three is an error.
        if (got == 4) continue;
        if (got != 3) {
            LineError(why, path, lineNo);
            return false;
        }
        // Brings 12-bit values to the range StoreNext expects, so 4095 becomes 1.
        for (int c = 0; c < 3; ++c) v[c] /= 4095;
        map.StoreNext(v);
    }
    return true;
}

// Looks at the first character alone, so an indented line is skipped even when text follows.
bool SkippedCspLine(const char* line) {
    return line[0] == 0 || line[0] == ' ' || line[0] == '\t' || line[0] == '\r' || line[0] == '\n';
}

// ".csp": signature, "3D", three pre-curves, lattice sizes, then entries (red fastest). Significant lines
// are counted from 1; blank lines and metadata blocks do not count.
bool ReadCsp(FILE* file, const char* path, ColorMap& map, RString& why) {
    constexpr int kLineBytes = 262144;
    // Kept on the heap because a pre-curve puts all its knots on one line, which calls for a
    // buffer too large for comfortable stack use.
    std::unique_ptr<char[]> buffer(new char[kLineBytes]);
    char* line = buffer.get();
    map.blueFastest = 0;
    ColorCurve** curves[3] = {&map.curveR, &map.curveG, &map.curveB};
    Tab<double> inputs, outputs;
    // Carried from a channel's count line to the two lines after it, as are the inputs until the
    // outputs arrive.
    int knots = 0;
    bool inMetadata = false;
    int lineNo = 0;
    while (fgets(line, kLineBytes, file)) {
        if (SkippedCspLine(line)) continue;
        if (inMetadata) {
            inMetadata = strncmp(line, "END METADATA", 12) != 0;
            continue;
        }
        if (strncmp(line, "BEGIN METADATA", 14) == 0) {
            inMetadata = true;
            continue;
        }
        // Error messages use this number, so they name the significant line, not its position in
        // the file.
        ++lineNo;
        char first[201] = "";
        sscanf(line, "%200s", first);
        bool ok = true;
        if (lineNo == 1) {
            ok = Is(first, "CSPLUTV100");
        } else if (lineNo == 2) {
            ok = Is(first, "3D");
        } else if (lineNo <= 11) {
            const int channel = (lineNo - 3) / 3;
            switch ((lineNo - 3) % 3) {
                case 0:
                    ok = sscanf(line, "%d", &knots) == 1;
                    break;
                case 1:
                    ColorMap::ReadNums(line, knots, inputs);  // a wrong count only drops the curve
                    break;
                default:
                    ok = ColorMap::ReadNums(line, knots, outputs) == 1;
                    // If the inputs came up short or long, the counts differ, BuildMap returns
                    // null and the channel is left without a curve.
                    if (ok) SetCurve(*curves[channel], ColorMap::BuildMap(inputs, outputs));
                    break;
            }
        } else if (lineNo == 12) {
            // The sizes go straight into the map and Build checks them, so the three axes may
            // differ here, unlike in the other lattice readers.
            ok = sscanf(line, "%d %d %d", &map.sizeR, &map.sizeG, &map.sizeB) == 3 && map.Build();
        } else {
            float v[4];
            // Exactly three numbers are required: a fourth makes the result 4 and fails the line,
            // where the ".3dl" reader would skip it.
            ok = sscanf(line, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 3;
            if (ok) map.StoreNext(v);
        }
        if (!ok) {
            LineError(why, path, lineNo);
            return false;
        }
    }
    return true;
}

}  // namespace

int ColorMap::ReadResolve(const char* filePath, int outputKind, RString* diagnostic) {
    File file(OpenRegularFile(filePath));
    if (!file) {
        if (diagnostic) diagnostic->SPrintf("Can't open colormap information file '%s'.", filePath);
        return 0;
    }
    const int expected = outputKind == 0 ? 16384 : 4096;
    const double scale = outputKind == 0 ? 16383 : 4095;
    Tab<double> values[3];
    int rows = 0;
    char line[1024];
    while (fgets(line, sizeof(line), file.get())) {
        int v[3];
        // Lines that do not begin with three comma-separated integers are passed over, so headings
        // and blank lines do no harm.
        if (sscanf(line, "%d,%d,%d", &v[0], &v[1], &v[2]) != 3) continue;
        // Values stop being stored at the expected count, but rows are still counted so that the
        // message can give the real number.
        if (rows < expected)
            for (int c = 0; c < 3; ++c) values[c].Append(v[c] / scale);
        // Stops at INT_MAX so that the counter cannot overflow on an endless input.
        if (rows < INT_MAX) ++rows;
    }
    // Checked before any curve is replaced, so a failed read leaves the map's curves as they were.
    if (rows != expected) {
        if (diagnostic)
            diagnostic->SPrintf(
                "Wrong number of data lines in colormap information file '%s', %d vs expected %d.", filePath,
                rows, expected);
        return 0;
    }
    Tab<double> x;
    // The inputs use the same scale as the outputs, so the last knot is exactly 1 and a file that
    // changes nothing is recognised by BuildMap as an identity.
    for (int i = 0; i < expected; ++i) x.Append(i / scale);
    SetCurve(curveR, BuildMap(x, values[0]));
    SetCurve(curveG, BuildMap(x, values[1]));
    SetCurve(curveB, BuildMap(x, values[2]));
    return 1;
}

ColorMap* ColorMapManager::ReadColorMap(const char* path, int nameIsPath, RString* diagnostic) {
    RString why;
    // Only a regular file is read: a folder would load as an identity table, and a FIFO would hold
    // the manager's lock until something wrote to it.
    File file(OpenRegularFile(path));
    struct stat status;
    // Asking the open handle, not the path, ties the time to the file being read even if another
    // takes its name meanwhile.
    if (!file || fstat(fileno(file.get()), &status) != 0) {
        if (diagnostic) diagnostic->SPrintf("Can't open colormap file '%s'.", path ? path : "");
        return nullptr;
    }
    // Owned here until the end, so that each failing return frees a partly filled map.
    std::unique_ptr<ColorMap> map(new ColorMap);
    map->path = path;
    map->fileTime = FileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    RString extension;
    // The base name is only a first choice. It must be set before the reader runs, because a title
    // in a ".cube" file replaces it.
    map->path.SplitPath(nullptr, nullptr, &map->name, &extension);

    bool ok = false;
    const bool isCube = extension.ICmp(".cube") == 0 || extension.ICmp(".1dlut") == 0;
    const bool is3dl = extension.ICmp(".3dl") == 0;
    const bool isCsp = extension.ICmp(".csp") == 0;
    if (extension.ICmp(".ilut") == 0 || extension.ICmp(".olut") == 0) {
        // ReadResolve opens the path itself; the handle held here has served for the checks and
        // the time.
        ok = map->ReadResolve(path, extension.ICmp(".olut") == 0 ? 1 : 0, &why) == 1;
    } else if (isCube) {
        ok = ReadCube(file.get(), path, *map, why);
    } else if (is3dl) {
        ok = Read3dl(file.get(), path, *map, why);
    } else if (isCsp) {
        ok = ReadCsp(file.get(), path, *map, why);
    } else {
        why.SPrintf("Unknown colormap file type '%s'.", path);
    }
    if (!ok) {
        if (loggia) loggia->ReportUnforwarded(why);
        if (diagnostic) *diagnostic = why;
        return nullptr;
    }
    // Set after reading so that the path also wins over a title found in the file.
    if (nameIsPath) map->name = map->path;
    // The map leaves with a reference count of 0, so the caller has to take the first reference.
    return map.release();
}
