#pragma once
// Process-wide settings of the image readers and the frame cache, copied from the preferences by
// global::ReloadLivePrefs. Plain integers written without a lock; readers take them as they find
// them.

// 0 no reader is threaded, 1 IFL, RED and similar readers, 2 all readers (preference 191).
extern int readerThreading;
// Nonzero: a fetcher reads one frame at a time (preference 70).
extern int read1FAtATime;
// Nonzero: the disk cache keeps only 8-bit versions (preference 195).
extern int crush_disk_cache;
// Nonzero: raw frames are cached (preference 381).
extern int raw_caching;
