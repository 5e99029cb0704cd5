// Solver messages of a run.

#include <cstdarg>
#include <cstdio>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kMessageBytes = 4096;

}  // namespace

// Formats the text here and hands it to the phase's owner, which queues it.
void Crank::CrankMessage(const char* format, ...) {
    QvoI* instance = phase->owner;
    if (!instance || (!instance->mainWindow && !instance->messageCallback)) return;
    char buffer[kMessageBytes];
    va_list args;
    va_start(args, format);
    // The size bound cuts longer text to 4095 characters plus the terminator.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    instance->EnqueueMessage(buffer);
}
