#pragma once
// The one way footage files get readers of their own: this system has no image-file readers, but a
// program that brings some (the command-line tools) registers a maker, which the shot facet asks for
// a file the reader cache holds no reader for. The plug-in registers none.

class Reader;
class RString;

// A new reader opened on name, marked with it and linked to the global reader cache, owned by the
// caller; null when the footage cannot be opened. Called from the thread that reloads the shots.
using ReaderMaker = Reader* (*)(const RString& name);

// Installs maker (null removes it). Call before the shots are loaded.
void RegisterReaderMaker(ReaderMaker maker);
// The registered maker's reader for name; null without a maker.
Reader* MakeRegisteredReader(const RString& name);
