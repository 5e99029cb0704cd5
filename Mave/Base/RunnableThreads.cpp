/*
 * Reads the start of /proc/loadavg into a stack buffer, ends it with a NUL for sscanf, and returns
 * -1 when opening, reading or parsing fails.
 */
#include "Mave/Base/RunnableThreads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int RunnableThreads() {
    // "0.52 0.58 0.59 3/467 12345": the fourth field is runnable / all.
    const int file = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    char text[128];
    const ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0) return -1;
    text[length] = '\0';
    int runnable = -1;
    if (sscanf(text, "%*f %*f %*f %d/", &runnable) != 1) return -1;
    return runnable >= 0 ? runnable : -1;
}
