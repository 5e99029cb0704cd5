#pragma once
// The one owner of all workflow presets: a root preset whose children are the preset sources, an
// index of every preset in the store sorted by uid, the edit protocol and undo history of
// WFPUndoBase, and listeners told of every accepted step, undo and redo. Edits follow the
// protocol of WFPUndoBase (OpenEdit ... Accept); reads take no lock. Listeners run on the thread
// that accepts, after the lock is left.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/presets/Signaller.h"
#include "Mave/Main/presets/WFPUndoBase.h"
#include "Mave/Main/presets/WFPreset.h"
#include "Mave/Main/presets/WFPresetModification.h"

class BigString;
class QvoI;
struct WFJSONNode;

class WFPresetStore : public WFPUndoBase, public Signaller {
  public:
    using Modification = WFPresetModification;

    // An empty store: its root preset (root flag 1, empty name, unlocked) is the first entry of
    // the index.
    WFPresetStore();
    ~WFPresetStore() override;

    // The signal key of the store's notifications.
    static void Modified();

    // Accept of WFPUndoBase, then every listener hears a kind-0 modification with the name.
    void Accept(const char* name) override;
    // Accepts under the modification's name (or its kind's text when empty) and passes a copy of
    // the modification to every listener.
    void Accept(const Modification& modification);
    void DlgAcceptImpl(const char* name, void* caller) override;
    // As in WFPUndoBase, then notify "Undo" or "Redo" (also when there was nothing to do).
    void UndoScene(int flag) override;
    void RedoScene() override;

    // Index maintenance, called by WFPreset::SetStore. A preset whose uid is already indexed first
    // gets a new RUID.
    void AddToPresetStore(WFPreset* preset);
    void RemoveFromPresetStore(WFPreset* preset);
    // The indexed preset with that uid, or null.
    WFPreset* FindByUid(RUID uid) const;
    const Tab<WFPreset*>& Index() const { return index_; }

    // The first child of parent with that name and type (following its link when it resolves), or
    // null for a null parent. A missing child is made (a recorded AddChild) unless noCreate is set
    // or neither an edit is open nor recording suspended.
    WFPreset* FindNamedOrCreate(WFPreset* parent, const char* name, const char* type, int noCreate);
    // The same with the last child of that type, whatever its name.
    WFPreset* FindOrCreate(WFPreset* parent, const char* name, const char* type, int noCreate);

    // Preset files (JSON text). SaveString writes the presets of uids in order ("collection"), or,
    // when uids is empty, the top-level presets of source sourceIndex ("folder", their uids then
    // appended to uids). mode 2 adds link copies. noTime leaves out the save times. 1, or 0 with
    // the encoder's message in error.
    int SaveString(int mode, int sourceIndex, BigString& out, Tab<RUID>& uids, RString& error, int noTime);
    // SaveString into path through a temporary file in the same folder renamed into place, so a
    // failed save leaves the old file as it was. 1, or 0 with a message in error.
    int SaveFile(int mode, int sourceIndex, const char* path, Tab<RUID>& uids, RString& error, int noTime);
    // The preset object of preset (links described by their resolved target when they resolve).
    WFJSONNode* PresetToJSONTree(const WFPreset* preset, int mode);

    // Parses a whole preset text into detached presets appended to presets (the caller owns them).
    // version is in and out: the file's "PresetVersion" when it has a numeric one. error must be
    // empty on entry; messages of presets that were skipped stay in it after a success.
    bool LoadString(const char* text, int mode, Tab<WFPreset*>& presets, double& version, RString& error);
    // The same, then the children of parent are replaced by the presets (recorded edits). On
    // failure parent is unchanged.
    int LoadString(const char* text, int mode, WFPreset* parent, double& version, RString& error);
    // A detached preset from a preset object, or null with a message in error.
    static WFPreset* JSONTreeToPreset(const WFJSONNode* node, RString& error);

    // The source preset at position index below the root, or null.
    WFPreset* Source(int index) const;

    // Preset sources (defined with the preferences, PresetSources.cpp): loading all of them at
    // start-up, adding one, (re)loading one from its "filename", writing one back, and filling the
    // Scene source from the current settings.
    int LoadAllSources(QvoI* qvoi, RString& error);
    int AddSource(const char* name, const char* path, RString& error);
    int LoadBasic(int index, int mode, RString& error);
    int SaveSource(int index, RString& error);
    void InitializeScenePresets();

    WFPreset* root;
    int32_t seededUser = 0;
    RString sceneToken{"<QVOI>"};

  private:
    // Index position of uid, or where it would be inserted; found tells which.
    int Find(RUID uid, bool& found) const;
    void Tell(const Modification& modification);
    // A new child of parent with that name and type, unless creating is not allowed.
    WFPreset* CreateChild(WFPreset* parent, const char* name, const char* type, int noCreate);

    Tab<WFPreset*> index_;
};

// The process-wide preset store; null until the core starts it. Never destroyed.
extern WFPresetStore* wfpresets;
