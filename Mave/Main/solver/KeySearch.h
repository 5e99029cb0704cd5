#pragma once
// Finding a key by its frame in a keyed channel (a DT_GENKEY list in ascending frame order).

class Scene;

// Index of the key exactly at frame in the channel at (root, entity, field), by bisection; -1 when
// there is none, the channel has no keys or the path names no such list (a negative entity included).
int KeyIndexAt(const Scene* scene, int root, int entity, int field, int frame);
