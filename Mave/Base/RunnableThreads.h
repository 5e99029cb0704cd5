#pragma once
// How many threads of the whole machine are running or waiting for a processor.

// The count the kernel gives in /proc/loadavg; -1 when it cannot be read.
int RunnableThreads();
