#pragma once
// The scene tree database. It owns the root table and the undo state; every read and edit of scene data
// goes through it, addressing a node by a short path of int indices: the first -1 ends a path, and
// later entries are ignored. The first index selects a root slot (an entity kind), the next usually an
// entity, then a field, then a list element or a slot of a nested table.
//
// Read walk: from the root, each index selects a slot of the current table; at a table the walk goes on,
// at a list the next path entry (-1 when none) is the element number and the walk ends, at a datum it
// ends. A list element at or past the count reads as the list's prototype.
// Edit walk: the last index given names the slot or element to change; the indices before it lead
// through tables only to the target node. An edit path with an index after its first -1 names nothing.
//
// Paths that name nothing read as 0, null or empty, and edits along them do nothing. Every edit leaves an
// undo record in the pending list (deleted at once while undoSuppress is not 0); Accept makes the pending
// records one undoable step. No locks: one thread at a time uses a scene.

#include "Mave/Base/RString.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/NodeTab.h"
#include "Mave/Main/scene/SceneLoadFailure.h"
#include "Mave/Main/scene/UndoList.h"

class Scene {
  public:
    Scene();
    // Destroys the tree first, then the branch name and the redo, pending and undo lists.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Reads. The first 4 or 8 bytes of the value where the read walk ends (a datum, a list element, or
    // the prototype past the count); 0 when there is none or it holds fewer bytes.
    int GetI(int i0, int i1 = -1, int i2 = -1, int i3 = -1) const;
    double GetD(int i0, int i1 = -1, int i2 = -1, int i3 = -1) const;
    RUID GetRUID(int i0, int i1 = -1, int i2 = -1, int i3 = -1) const;
    // The count of the root (first entry -1), of the table where the path ends or of the list where the
    // walk ends; 0 for a datum or a missing node.
    int GetCount(int i0, int i1 = -1, int i2 = -1, int i3 = -1) const;
    // The datum's length or the list's record size where the walk ends; 0 for a table or a missing node.
    int GetLength(int i0, int i1 = -1, int i2 = -1, int i3 = -1) const;
    // The text of the value chosen as for GetI, up to its first NUL (the last byte counts as one).
    void GetRS(RString& out, int i0, int i1 = -1, int i2 = -1, int i3 = -1) const;
    // Checks every step: 1 for the root or a table, 0 for an index past its table's count or a null slot,
    // 2 for a list named last, the list's type when an element index follows it, a datum's type.
    int GetSafeType(int i0, int i1 = -1, int i2 = -1, int i3 = -1, int i4 = -1) const;
    // Address of element e (the entry after the list) of the list where the read walk ends, so loops can
    // walk the records in place; null for no list, a list whose record size is not size, or e outside
    // 0 to count - 1. type is the caller's expectation and is not checked.
    void* GetQuickListPtr(int type, int size, int i0, int i1 = -1, int i2 = -1, int i3 = -1,
                          int i4 = -1) const;
    // The node where the read walk ends (the root for a first entry -1), or null.
    const NodeHdr* GetNode(int i0, int i1 = -1, int i2 = -1, int i3 = -1, int i4 = -1) const;

    // Edits. Writes a value at the slot or element named by the edit walk: in a table a new Datum of
    // type with length bytes from value (zeros when value is null), growing the table; in a list the
    // element takes the list's record size of bytes from value (at most length of them, the rest kept),
    // growing the list. Nothing happens at a datum.
    void Set(int type, const void* value, int length, int i0, int i1 = -1, int i2 = -1, int i3 = -1);
    void Set(int type, const void* value, int length, int i0, int i1, int i2, int i3, int i4);
    // Puts a new empty table in the slot.
    void Sprout(int i0, int i1 = -1, int i2 = -1, int i3 = -1);
    // Puts a new empty list of type and size with a copy of the size prototype bytes in the slot.
    void SetList(int type, const void* prototype, int size, int i0, int i1 = -1, int i2 = -1, int i3 = -1);
    // Puts node in the slot; the tree takes it over (and deletes it when the slot names nothing).
    void SetTree(NodeHdr* node, int i0, int i1 = -1, int i2 = -1, int i3 = -1);
    // Inserts n prototype elements into a list, or n null slots into a table, at the position named last.
    void Insert(int n, int i0, int i1 = -1, int i2 = -1, int i3 = -1);
    // Removes up to n elements or slots from the position named last.
    void Delete(int n, int i0, int i1 = -1, int i2 = -1, int i3 = -1);

    // Undo. Closes the step under way: the pending records become one step named name (null is empty),
    // the undone steps are dropped (or kept as a branch with preference 386 on) and the stack is culled
    // by the count and memory preferences 24, 347, 348 and 349. Nothing happens with nothing pending.
    void Accept(const char* name);
    // Deletes all accepted and undone steps; pending records stay.
    void FlushUndo();
    // Undoes the newest step and puts it first among the undone steps; 0 when there is none or edits
    // are pending.
    int UndoStep();
    // Redoes the first undone step; 0 when there is none or edits are pending.
    int RedoStep();
    // Takes over an undo record of an edit made outside the tree: queued as pending, or deleted at once
    // while undoSuppress is not 0 (or when memory runs out).
    void Keep(IUndo* record);

    // Reads the scene file at path into the root table: 0 read, 1 the compressed data failed their
    // check, 2 any other failure, each with its log line. A tree read whole from a file cut inside its
    // gzip trailer reads as 0, with a line that its checksum could not be checked. Once the file is
    // open and the tree is about to be replaced, every undo record (pending, accepted and undone) is
    // deleted, since each points into the old tree; the branch name and undoSuppress stay. Only a
    // regular file is read: a folder, FIFO, device or socket gives 2 at once, with the line "Scene load
    // failed: Error reading from QVS file: PATH: Is a directory" (or "Is a FIFO", ...). When memory
    // runs out the partly read tree is dropped and the root table left empty. loadFailure says why a
    // load gave no 0.
    int Load(const char* path);
    // The same for a stream already open: results and log lines as Load gives them once the file is open.
    int LoadStream(scene::QVSReader& in);

    NodeTab* root;
    UndoList undoStack;
    UndoList pending;
    UndoList redoStack;
    RString branchName;
    int undoSuppress = 0;
    SceneLoadFailure loadFailure;  // of the last Load or LoadStream

  private:
    void ReplaceSlot(NodeTab* table, int slot, NodeHdr* node);
    void SetAt(int type, const void* value, int length, const int* path, int n);
    void PotentialBranchPoint();
    void LimitUndos();
};
