#pragma once
// Keyed channels: a list of DT_GENKEY keys (three values, a frame, a key type; 32 bytes) sorted by strictly
// increasing frame, at a node path of the scene. Between keys a channel follows natural cubic splines,
// one per segment: a segment runs from one hard key (type 1) to the next, and the first and last keys
// always count as hard, so all-hard keys give straight lines and all-smooth keys one spline. Outside the
// keys a channel holds the first or last key's values; a channel without keys reads its list's prototype.
//
// An accessor is a short-lived value on the caller's stack (or held by a pass that reads a channel at many
// frames while nobody edits, LensPass.h), bound to one channel: it caches the key count and key pointer
// (edits made elsewhere are seen only after IsConstant or a new accessor) and owns only its work arrays. A path that leads to no DT_GENKEY list of 32-byte records binds as an empty channel that
// reads zeros and that the editors leave alone. No locks: getters change nothing in the scene, so
// accessors on several threads may read while no thread edits.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/scene/DataType.h"

class ListHdr;
class Scene;

// What the two accessors share: the binding, the work arrays and the evaluation.
class KeyChannel {
  public:
    ~KeyChannel();
    KeyChannel(const KeyChannel&) = delete;
    KeyChannel& operator=(const KeyChannel&) = delete;

    // Builds the work arrays from the keys (or the prototype of an empty channel). Getters call it when
    // they need it.
    void Build();

    Scene* scene;
    int components;  // 1, 2 or 3 in use
    int path[4];     // -1 ends a shorter path
    int keyCount;
    const GenKey* keys;  // first key in the list's storage; null for an empty channel
    int builtCount;      // 0: not built; else the length of the arrays below
    double* frames;
    double* values[3];
    double* secondDerivatives[3];
    int* hard;
    int* links;  // a hard entry: the next hard entry (the last: itself); a smooth one: its segment's start
    void* work;  // one malloc block holding every array

  protected:
    KeyChannel(int components, Scene* scene, int i0, int i1, int i2, int i3);
    // The list the path leads to when it is a keyed channel, else null.
    const ListHdr* Channel() const;
    // Re-reads the key count and pointer and marks the arrays not built.
    void Rebind();
    // The channel's values at the frame into out (components not in use are 0).
    void Evaluate(int frame, double out[3]);
    // Index of the first key whose frame is at least frame (the key count when none).
    int LowerBound(int frame) const;

    double GetDbl(int frame);
    QvPoint GetPt(int frame);
    Vector GetVec(int frame);

  private:
    void EntryValues(int j, double out[3]) const;
};

// A channel at (root table, entity, field).
class KeyAccessor : public KeyChannel {
  public:
    KeyAccessor(int components, Scene* scene, int i0, int i1, int i2);

    // Component 0 at the frame.
    using KeyChannel::GetDbl;
    // Components 0 and 1 as (x, y); needs two components.
    using KeyChannel::GetPt;
    // Components 0 to 2; needs three components.
    using KeyChannel::GetVec;

    // Sets the key at the frame to (value, 0, 0) or (p.x, p.y, 0), inserting one when there is none (it
    // takes the key type of the key before it, or of the prototype in front); each change is an undoable
    // edit. Returns the key's index; -1 for an empty channel that has no list.
    int SetKeyDbl(int frame, double value);
    int SetKeyPt(int frame, const QvPoint& p);
    // Deletes keys: flag 8 all of them, else flag 4 every key from the first at or after the frame, else
    // the key at the frame. With leaveDefault, an emptied (or empty) channel gets one key at frame 0
    // holding the prototype's values, and the result is 1; otherwise 0.
    int DeleteKeys(int frame, int flags, int leaveDefault);
    // Refreshes the binding; 1 when every key holds the values of key 0 in the components in use (frames
    // and key types are not compared; NaN is never equal), else 0.
    int IsConstant();

  private:
    int SetKey(int frame, double x, double y);
    // The path with the element number after its last index.
    void ElementPath(int element, int out[4]) const;
};

// A channel one level deeper, at (root table, entity, field, item).
class KeyAccessor5 : public KeyChannel {
  public:
    KeyAccessor5(int components, Scene* scene, int i0, int i1, int i2, int i3);
    using KeyChannel::GetPt;
};
