/*
 * Turns a solve's duration and its unsolved frames into short text for people to read.
 */
#include "Mave/Main/solver/SolveSummary.h"

#include <cmath>
#include <cstdio>

#include "Mave/Main/solver/ObjTrace.h"

std::string SolveDurationText(double seconds) {
    char text[96];
    const double minutes = std::floor(seconds / 60);
    const double s = seconds - 60 * minutes;
    if (minutes >= 60) {
        const double hours = std::floor(minutes / 60);
        snprintf(text, sizeof text, "%lg:%02.0lf:%04.1lf hr:min:sec", hours, minutes - 60 * hours, s);
    } else if (minutes != 0) {
        snprintf(text, sizeof text, "%lg:%04.1lf min:sec", minutes, s);
    } else {
        snprintf(text, sizeof text, "%.1lf sec", s);
    }
    return text;
}

// Joins neighbouring unsolved frames into ranges and adds bias to the numbers shown. With flags 1,
// 0, 0, 1, 0 on frames 0 to 4 and bias 1 the list is "2-3, 5" and count is 3. count must not be
// null.
std::string UnsolvedFrameList(const ObjTrace& o, int bias, int* count) {
    std::string list;
    *count = 0;
    for (int k = 0; k < o.nFrames;) {
        if (o.frameActive[k]) {
            ++k;
            continue;
        }
        int last = k;
        while (last + 1 < o.nFrames && !o.frameActive[last + 1]) ++last;
        *count += last - k + 1;
        char run[32];
        if (last == k)
            snprintf(run, sizeof run, "%d", o.frames[k] + bias);
        else
            snprintf(run, sizeof run, "%d-%d", o.frames[k] + bias, o.frames[last] + bias);
        if (!list.empty()) list += ", ";
        list += run;
        k = last + 1;
    }
    return list;
}
