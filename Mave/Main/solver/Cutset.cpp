// The cutset preference and the choice of block reduction for a bundle.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr int kPrefReduceBlock = 372;
constexpr int kPrefCutset = 373;
constexpr int kDefaultReduceBlock = 48;
constexpr int kFarKey = 1000000000;

// Per size of the first frame block (6: one pose, 7: a pose and a focal unknown, 12 and 13 two poses,
// 24 four), the frame and tracker counts from which reduction pays.
constexpr const char* kDefaultCutset =
    "(6) 50/80 100/100 120/120 450/160 1200/180 "
    "(7) 50/80 90/100 120/120 450/160 950/180 "
    "(12) 50/80 70/100 120/120 300/160 700/180 "
    "(13) 50/100 90/120 300/160 550/180 "
    "(24) 50/120 220/140 450/160 500/180 950/220 1300/240 1800/280";

}  // namespace

void Crank::ReadCutset() {
    reduceBlockPref = prefs ? prefs->intGetI(kPrefReduceBlock) : kDefaultReduceBlock;
    // Without prefs, or with a stored text whose length is 0 or 1, the default table is parsed.
    RString text;
    if (prefs) prefs->GetRS(text, kPrefCutset);
    ParseCutset(text.Length() > 1 ? text.Text() : kDefaultCutset);
}

void Crank::ParseCutset(const char* text) {
    cutsetGroups.clear();
    CutsetGroup open{0, {}};
    bool isOpen = false;
    // A group is stored only when the next key or the end of the text closes it, and one without
    // pairs is dropped.
    auto close = [&] {
        if (isOpen && !open.pairs.empty()) cutsetGroups.push_back(open);
    };
    const char* p = text;
    while (*p) {
        const size_t skip = strspn(p, " \t\r\n");
        p += skip;
        const size_t length = strcspn(p, " \t\r\n");
        if (length == 0) break;
        const std::string token(p, length);
        p += length;
        int a = 0, b = 0;
        // "(6) 50/80 100/100" yields key 6 with pairs 50,80 and 100,100; pairs ahead of the first
        // key are ignored.
        if (token[0] == '(' && sscanf(token.c_str(), "(%d)", &a) == 1) {
            close();
            open = {a, {}};
            isOpen = true;
        } else if (isOpen && token.find('/') != std::string::npos &&
                   sscanf(token.c_str(), "%d/%d", &a, &b) == 2) {
            open.pairs.emplace_back(a, b);
        } else if (token[0] == '*') {
            timingOn = 1;
        }
    }
    close();
}

// Uses the groups left by ParseCutset. Every early return leaves the block count at 0 and the
// lists empty.
void Crank::ChooseReduction() {
    reduceBlockSize = 0;
    reduceBlockCount = 0;
    reduceBlockStarts.clear();
    reduceBlockMap.clear();
    if (reduceBlockPref <= 0) return;
    const int h = blockCount > 0 ? blockSizes[0] : 0;
    const CutsetGroup* chosen = nullptr;
    int best = kFarKey;
    for (const CutsetGroup& g : cutsetGroups) {
        const int distance = std::abs(g.key - h);
        // The nearest key wins, and the strict comparison keeps the earlier group on a tie. Size 9
        // picks key 7 over 12.
        if (distance < best) {
            best = distance;
            chosen = &g;
        }
    }
    if (chosen && !chosen->pairs.empty()) {
        size_t k = 0;
        for (size_t i = 0; i < chosen->pairs.size(); ++i)
            if (chosen->pairs[i].first <= blockCount) k = i;
        if (pointUnknowns / 3 < chosen->pairs[k].second) return;
    }
    const int s = reduceBlockSize = reduceBlockPref;
    for (int start = 0; start < pointUnknowns; start += s) reduceBlockStarts.push_back(start);
    // Global unknowns start their own block, so no block mixes them with points. For 100 point
    // unknowns and size 48, the starts are 0, 48, 96 and 100.
    if (globalUnknowns > 0) reduceBlockStarts.push_back(pointUnknowns);
    reduceBlockCount = static_cast<int>(reduceBlockStarts.size());
    // This closing entry is added after the count is taken, so block i always ends at start i + 1.
    reduceBlockStarts.push_back(reducedUnknowns);
    reduceBlockMap.assign(static_cast<size_t>(reduceBlockCount) * reduceBlockCount, 128);
}
