#pragma once
// Opening the tools' input files so that a FIFO, a device or a folder at a frame's name is refused at
// once instead of read from (or waited on).

#include <cstdio>
#include <string>

// Opens path for reading in binary when it is a regular file (a link is followed). Null with a message
// ("cannot open the file: ..." or "not a regular file") otherwise; it never blocks on a FIFO or a device.
// The caller closes the file.
std::FILE* OpenRegularFile(const std::string& path, std::string* error);
