#pragma once
// Versions of the preset file format. The reader and writer are members of WFPresetStore
// (SaveString, SaveFile, PresetToJSONTree, LoadString, JSONTreeToPreset).

// "PresetVersion" written by this system; older files are brought up to date by the updater.
constexpr double kWFPresetVersion = 1.8125;
// Files older than this fail to load with a message.
constexpr double kWFOldestPresetVersion = 1.125;
