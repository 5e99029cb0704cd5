#pragma once
// The preferences that bound the scene's undo history.

constexpr int kPrefUndoLimit = 24;       // "undoLimit": most steps kept (200)
constexpr int kPrefUndoMinimum = 347;    // "undoMinimum": fewest steps the memory limit keeps (12)
constexpr int kPrefUndoMemory = 348;     // "undoMemory": MB before culling begins (100)
constexpr int kPrefUndoOverage = 349;    // "undoOverage": MB of older steps allowed past the limit (5)
constexpr int kPrefUndoBranching = 386;  // "undoBranching": keep undone steps as branches (0)

// The preference's value from the preference store; its stored default while there is no store.
int UndoPref(int id);
