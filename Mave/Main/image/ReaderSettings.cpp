#include "Mave/Main/image/ReaderSettings.h"

// The preference defaults, until the preferences are loaded.
int readerThreading = 2;
int read1FAtATime = 1;
int crush_disk_cache = 0;
int raw_caching = 0;
