#pragma once
// Brings the presets of a source loaded from an older preset file up to date. The script is a
// preset of type "Update Instructions" (the last one among the top-level presets of Built-in):
// each child is a step whose name names an operation (RenamePreset runs WFOP_RenamePreset), whose
// values select the target presets and values and give the arguments, and whose children and
// their values are the material it inserts. Patterns are ECMAScript regular expressions wrapped in
// "^" and "$". Problems are logged ("Updater step %d (%s): %s") and skip the step or item; they
// never stop the update. Edits go through the recorded operations of WFPreset; the caller holds
// the store's edit open (or recording suspended). One updater per update, on one thread.

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "Mave/Base/RString.h"
#include "Mave/Main/presets/WFPathMaker.h"
#include "Mave/Main/presets/WFPreset.h"

class WFUpdater {
  public:
    // Step results: continue; stop the current list; stop the whole pattern walk; the iterator
    // removes position items (the target itself without an iterator); position items were
    // inserted before or after the current one.
    enum Result {
        kContinue = 0,
        kStopList = 1,
        kStopWalk = 2,
        kRemove = 3,
        kInsertedBefore = 4,
        kInsertedAfter = 5
    };

    using Operation = int (WFUpdater::*)(WFPreset* step, WFPreset* target, int& position);

    // Runs the steps of instructions (null: found in Built-in) that apply to a file of version over
    // source, the source at position index (-1 for none). Returns the number of changes, or -1
    // when there are no instructions.
    int Update(WFPreset* source, int index, WFPreset* instructions, double version);

    // The preset at path (relative, path-name syntax) below from, each component the first child
    // of that name; from itself for a path without components; null when a component is missing.
    static WFPreset* FindByPathName(WFPreset* from, const char* path);

    // text with every "$j" (j from 1 to the match's size, lower numbers first) replaced by
    // sub-match j (empty when absent), then every "$0" by the whole match.
    static RString ReplaceUsingMatch(const std::smatch& match, const char* text);

    int RecurseApply(WFPreset* step, WFPreset* preset);
    int ApplyIterators(WFPreset* step, WFPreset* target);
    int IterateValueIndex(WFPreset* step, WFPreset* target, int index);
    int IterateValueLiteral(WFPreset* step, WFPreset* target, const char* name);
    int IterateValuePattern(WFPreset* step, WFPreset* target, const char* pattern);
    int Execute(WFPreset* step, WFPreset* target, int& position);

    // The argument text of the step (argument_literal, else argument_pattern with $ references from
    // the global or the iteration match); 0 and a report when the step has neither.
    int GetPresetArgumentStr(WFPreset* step, RString& out);
    int GetValueArgumentStr(WFPreset* step, RString& out);

    // Logs "Updater step %d (%s): %s" (or "Updater: %s" without step), unforwarded.
    void ReportError(WFPreset* step, const char* message);

    int WFOP_RenamePreset(WFPreset* step, WFPreset* target, int& position);
    int WFOP_ChangePresetType(WFPreset* step, WFPreset* target, int& position);
    int WFOP_InsertPresetsBefore(WFPreset* step, WFPreset* target, int& position);
    int WFOP_InsertPresetsAfter(WFPreset* step, WFPreset* target, int& position);
    int WFOP_ReplacePresets(WFPreset* step, WFPreset* target, int& position);
    int WFOP_AppendPresets(WFPreset* step, WFPreset* target, int& position);
    int WFOP_DeletePresets(WFPreset* step, WFPreset* target, int& position);
    int WFOP_SetDescription(WFPreset* step, WFPreset* target, int& position);
    int WFOP_CopyPreset(WFPreset* step, WFPreset* target, int& position);
    int WFOP_MovePreset(WFPreset* step, WFPreset* target, int& position);
    int WFOP_RenameValue(WFPreset* step, WFPreset* target, int& position);
    int WFOP_SetTooltip(WFPreset* step, WFPreset* target, int& position);
    int WFOP_InsertValuesBefore(WFPreset* step, WFPreset* target, int& position);
    int WFOP_InsertValuesAfter(WFPreset* step, WFPreset* target, int& position);
    int WFOP_ReplaceValues(WFPreset* step, WFPreset* target, int& position);
    int WFOP_AppendValues(WFPreset* step, WFPreset* target, int& position);
    int WFOP_DeleteValue(WFPreset* step, WFPreset* target, int& position);
    int WFOP_ModifyValues(WFPreset* step, WFPreset* target, int& position);
    int WFOP_ModifyStrValues(WFPreset* step, WFPreset* target, int& position);
    int WFOP_CopyValue(WFPreset* step, WFPreset* target, int& position);
    int WFOP_MoveValue(WFPreset* step, WFPreset* target, int& position);

    WFPreset* instructions = nullptr;
    WFPreset* source = nullptr;
    double version = 0;
    int sourceIndex = -1;
    RString sourceName{"Unspecified"};
    RString platform{"macOS"};
    int changeCount = 0;

  private:
    void RunStep(WFPreset* step);
    // Removes preset from its parent; the update ends when that is the source.
    void RemoveFromParent(WFPreset* preset);
    // 0 when an "is_type", "has_child" or "has_value" pattern does not match the target, or a
    // "no_child" or "no_value" pattern matches one of its children's or values' names.
    int ConditionsHold(WFPreset* step, WFPreset* target);
    int Argument(WFPreset* step, const std::smatch* match, const char* missing, RString& out);
    // Runs the step on the one child or value at index, removing what it asks to remove.
    void RunAt(WFPreset* step, WFPreset* target, bool overValues, int index);
    // The scan of "child_type", "child_pattern" and "value_pattern": runs the step on each selected
    // child or value, moving past what it inserts and staying where it removes.
    void Scan(WFPreset* step, WFPreset* target, bool overValues, const std::function<bool(int)>& select);
    // Removes up to count children or values at index.
    void RemoveItems(WFPreset* target, bool overValues, int index, int count);
    // pattern compiled as "^" + pattern + "$"; null and a report when it is not valid.
    std::unique_ptr<std::regex> Compile(WFPreset* step, const char* pattern);
    // false, with a report when the search gives up, when re does not match subject.
    bool Search(WFPreset* step, const std::regex& re, const std::string& subject, std::smatch& match);
    // Whether re matches name; a match becomes the iteration match.
    bool KeepMatch(WFPreset* step, const std::regex& re, const char* name);

    // ReportError with a printf-style message.
    void Report(WFPreset* step, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Helpers of the operations.
    bool HasPosition(WFPreset* step, WFPreset* target, int position, const char* operation, bool forValues);
    int SetText(WFPreset* step, WFPreset* target, void (WFPreset::*setter)(const char*));
    int InsertPresets(WFPreset* step, WFPreset* target, int& position, int after, const char* operation);
    int InsertValues(WFPreset* step, WFPreset* target, int& position, int after, const char* operation);
    int CopyItems(WFPreset* step, WFPreset* target, int& position, bool move, bool overValues);
    // The (match, replacement) values of the step's first child, or null (reported when odd).
    const Tab<WFPresetVal*>* Pairs(WFPreset* step, WFPreset* target, int position, const char* operation);
    // "argument_count" rounded, 1 when absent.
    static int Count(WFPreset* step);

    std::unique_ptr<std::regex> globalRegex_;
    std::string globalPath_;
    std::unique_ptr<std::smatch> globalMatch_;
    WFPathMaker path_;
    std::string iterationSubject_;
    std::smatch iterationMatch_;
    bool hasIterationMatch_ = false;
};

// The operations by name ("WFOP_RenamePreset" ...), in table order.
struct WFUpAction {
    const char* name;
    WFUpdater::Operation operation;
};
extern const WFUpAction wfupActionList[21];
