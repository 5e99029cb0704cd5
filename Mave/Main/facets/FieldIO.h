#pragma once
// Typed reads and writes of the facets at a node path of up to four indices (-1 ends a shorter path).
// Each write is one undoable tree edit, done as Scene::Set, SetList and Delete do it (a path that
// names nothing changes nothing).

#include "Mave/Main/scene/DataType.h"

class Scene;

constexpr double kQuarterPi = 0.7853981633974483;

void SetInt(Scene* scene, int value, int i0, int i1, int i2, int i3 = -1);
void SetDouble(Scene* scene, double value, int i0, int i1, int i2, int i3 = -1);
// The text with its terminating NUL.
void SetText(Scene* scene, const char* text, int i0, int i1, int i2, int i3 = -1);
void SetRUIDValue(Scene* scene, RUID value, int i0, int i1, int i2);
// An empty list of the type and record size with the prototype record.
void MakeList(Scene* scene, int type, const void* prototype, int size, int i0, int i1, int i2);
// An empty keyed channel (DT_GENKEY list) with the prototype key.
void MakeChannel(Scene* scene, int i0, int i1, int i2, const GenKey& prototype);
// Removes every element of the list, or every slot of the table, at the path.
void DeleteAllElements(Scene* scene, int i0, int i1, int i2);

// Copies element e of the list at (i0, i1, i2), or its prototype when e is past the end, into out
// (size bytes, zero-filled beyond the list's record size). false, with out zeroed, when there is no
// such list or e is negative.
bool ReadElement(const Scene* scene, int i0, int i1, int i2, int e, void* out, int size);
// Copies the bytes of the datum at (i0, i1, i2) into out (size bytes, zero-filled beyond the datum's
// length). false, with out zeroed, when there is no datum there.
bool ReadDatum(const Scene* scene, int i0, int i1, int i2, void* out, int size);
// Whether index names an entity of root table root: a table in a slot below the table's count. Writers
// check the indices they are given with it, so an index that names nothing writes nothing.
bool HasEntity(const Scene* scene, int root, int index);
// The entity of root table root whose RUID field idField equals key, found by bisection over a table
// kept in ascending order of that field; -1 when there is none or the root slot holds no table.
int FindEntityByRUID(const Scene* scene, int root, int idField, RUID key);
