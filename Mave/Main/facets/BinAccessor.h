#pragma once
// On/off key lists: DT_ENAKEY keys (bits 0 to 30 the frame, bit 31 the state, 1 on) sorted by strictly
// increasing frame, at a node path of the scene. A list reads forward (the state of the last key at or
// before a frame; off before the first key) or backward (the state of the first key at or after it; off
// after the last key), as its owner chooses; an empty list reads off everywhere.

#include <cstdint>

class Scene;

// The state (1 on, 0 off) that count keys give the frame in the given direction (backward != 0).
int BinStateAt(const uint32_t* keys, int count, int frame, int backward);

// Binds to the list at (root table, entity, field) and sets states while keeping the list short. A path
// that leads to no list of 4-byte DT_ENAKEY records reads as an empty list and is never edited.
class BinAccessor {
  public:
    BinAccessor(Scene* app, int i0, int i1, int i2);

    // Makes the list read on (state != 0) or off at the frame in the given direction, inserting,
    // rewriting or deleting at most one key through the undoable editors. Negative frames, which a key
    // cannot hold, change nothing.
    void SetBin(int frame, int state, int backward);

    Scene* app;
    int path[3];
    int count;
    const uint32_t* keys;  // first key in the list's storage; null when the list is empty or missing

  private:
    bool Rebind();
};
