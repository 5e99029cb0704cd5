// The 21 operations of the updater. Position is the current child or value position (-1 without
// an iterator); operations that need one report its absence and change nothing.

#include <cstring>

#include "Mave/Main/presets/WFUpdater.h"

namespace {

// Types must match before contents are looked at, so an integer 1 and a double 1.0 differ. Names
// take no part in the comparison, and doubles are compared exactly, without a tolerance.
bool SameValue(const WFPresetVal& a, const WFPresetVal& b) {
    if (a.type != b.type || a.type < kWFNull || a.type > kWFHwnd) return false;
    switch (a.type) {
        case kWFNull:
            return true;
        // JSON is compared as plain text, so two documents that differ only in spacing count as
        // different.
        case kWFStr:
        case kWFJson:
            return strcmp(a.Str(), b.Str()) == 0;
        case kWFI64:
        case kWFHwnd:
            return a.number.i == b.number.i;
        case kWFDbl:
        case kWFRgb:
            return a.number.d == b.number.d;
        default:
            // An array without a payload equals only another without one; past this line both
            // sides have elements to compare.
            if (!a.payload || !b.payload) return a.payload == b.payload;
            for (int i = 0; i < WFArrayLength(a.type); ++i)
                if (a.Doubles()[i] != b.Doubles()[i]) return false;
            return true;
    }
}

// The values of the step's first child: the material of the value operations.
const Tab<WFPresetVal*>* FirstChildValues(const WFPreset* step) {
    // Only the first child counts. Callers get null for a step without children and treat it as
    // nothing to insert, replace or match.
    return step->children.count > 0 ? &step->children[0]->values : nullptr;
}

}  // namespace

bool WFUpdater::HasPosition(WFPreset* step, WFPreset* target, int position, const char* operation,
                            bool forValues) {
    // forValues selects both the list that is measured and the word used in the reports. With
    // three children, position 3 is reported as having no child there, while -1 is reported as no
    // position given.
    const int count = forValues ? target->values.count : target->children.count;
    if (position >= 0 && position < count) return true;
    if (position < 0)
        Report(step, "No %s position given for %s", forValues ? "value" : "child", operation);
    else
        Report(step, "No %s at position %d for %s", forValues ? "value" : "child", position, operation);
    return false;
}

// Shared body of the three text operations, which differ only in the setter passed in. The change
// is counted before the argument is read, so a step without an argument still raises changeCount
// but leaves the target as it was.
int WFUpdater::SetText(WFPreset* step, WFPreset* target, void (WFPreset::*setter)(const char*)) {
    ++changeCount;
    RString argument;
    if (GetPresetArgumentStr(step, argument)) (target->*setter)(argument.Text());
    return kContinue;
}

int WFUpdater::WFOP_RenamePreset(WFPreset* step, WFPreset* target, int&) {
    return SetText(step, target, &WFPreset::SetName);
}

int WFUpdater::WFOP_ChangePresetType(WFPreset* step, WFPreset* target, int&) {
    return SetText(step, target, &WFPreset::SetPresetType);
}

int WFUpdater::WFOP_SetDescription(WFPreset* step, WFPreset* target, int&) {
    return SetText(step, target, &WFPreset::SetDescription);
}

// after is 0 or 1 and is added to the position. With position 2, after 1 and three step children,
// the clones land at 3, 4 and 5, and position comes back as 3, the number inserted.
int WFUpdater::InsertPresets(WFPreset* step, WFPreset* target, int& position, int after,
                             const char* operation) {
    ++changeCount;
    if (!HasPosition(step, target, position, operation, false)) return kContinue;
    const int at = position + after;
    int inserted = 0;
    // Clones are added, so the step keeps its own children and can be applied again. Advancing the
    // index with each clone keeps them in the step's order.
    for (; inserted < step->children.count; ++inserted)
        target->AddChild(step->children[inserted]->Clone(1), at + inserted);
    // From here position holds a count and no longer an index; the return code tells the caller
    // so, and on which side of the item the new ones lie.
    position = inserted;
    return after ? kInsertedAfter : kInsertedBefore;
}

int WFUpdater::WFOP_InsertPresetsBefore(WFPreset* step, WFPreset* target, int& position) {
    return InsertPresets(step, target, position, 0, "InsertPresetsBefore");
}

int WFUpdater::WFOP_InsertPresetsAfter(WFPreset* step, WFPreset* target, int& position) {
    return InsertPresets(step, target, position, 1, "InsertPresetsAfter");
}

// Step child i goes to position + i, so two children at position 3 take places 3 and 4. Only the
// starting position has to exist.
int WFUpdater::WFOP_ReplacePresets(WFPreset* step, WFPreset* target, int& position) {
    ++changeCount;
    if (!HasPosition(step, target, position, "ReplacePresets", false)) return kContinue;
    // Replacements beyond the last child are appended.
    for (int i = 0; i < step->children.count; ++i)
        target->ReplaceChild(position + i, step->children[i]->Clone(1));
    return kContinue;
}

int WFUpdater::WFOP_AppendPresets(WFPreset* step, WFPreset* target, int&) {
    ++changeCount;
    for (int i = 0; i < step->children.count; ++i) target->AddChild(step->children[i]->Clone(1));
    return kContinue;
}

// One item is the default, which stands unless the step's argument_count supplies another number.
int WFUpdater::Count(WFPreset* step) {
    int count = 1;
    step->GetI("argument_count", count);
    return count;
}

// Nothing is removed here. The number of children to remove travels back through position, and
// kRemove asks the caller to do it.
int WFUpdater::WFOP_DeletePresets(WFPreset* step, WFPreset*, int& position) {
    ++changeCount;
    position = Count(step);
    return kRemove;
}

// Same protocol as WFOP_DeletePresets: the return code does not say whether children or values are
// meant, so the caller has to know which list it is walking.
int WFUpdater::WFOP_DeleteValue(WFPreset* step, WFPreset*, int& position) {
    ++changeCount;
    position = Count(step);
    return kRemove;
}

// Common body of the copy and move operations. Items are first appended to the destination; a move
// then removes the originals, either here or through the caller. A missing position, argument or
// destination is reported and returns before changeCount rises.
int WFUpdater::CopyItems(WFPreset* step, WFPreset* target, int& position, bool move, bool overValues) {
    if (position < 0) {
        Report(step, "No %s position given for %s", overValues ? "value" : "child",
               overValues ? (move ? "MoveValue" : "CopyValue") : (move ? "MovePreset" : "CopyPreset"));
        return kContinue;
    }
    RString destination;
    if (!step->GetS("global_destination", destination)) {
        ReportError(step, "No destination given");
        return kContinue;
    }
    // The destination may refer to parts of the current global match. They have to be filled in
    // before the lookup, which needs the finished path.
    if (globalMatch_) destination = ReplaceUsingMatch(*globalMatch_, destination.Text());
    // The path is resolved from source, not from the preset being changed.
    WFPreset* to = FindByPathName(source, destination.Text());
    if (!to) {
        Report(step, "No destination %s", destination.Text());
        return kContinue;
    }
    ++changeCount;
    // last is exclusive and fixed before copying. With position 2 and a count of 3 it is 5; if
    // another preset is the destination and the list has four items, only 2 and 3 are copied and
    // copied ends at 2. It also ends the loop when appending to target itself lengthens the list.
    const int last = position + Count(step);
    int copied = 0;
    for (int i = position; i < last && i < (overValues ? target->values.count : target->children.count);
         ++i, ++copied) {
        if (overValues)
            to->AppendValue(new WFPresetVal(*target->values[i]));
        else
            to->AddChild(target->children[i]->Clone(1));
    }
    // Source and destination are the same preset, so the copies now sit at the end of the list
    // being worked on, where a forward walk would meet them again; kStopList ends the work on it.
    // Moving item 0 of a, b, c gives a, b, c, a and then b, c, a.
    if (to == target) {
        if (move) RemoveItems(target, overValues, position, copied);
        return kStopList;
    }
    if (!move) return kContinue;
    // The originals are still in target. The caller is told to remove the number really copied,
    // which can be less than the step asked for.
    position = copied;
    return kRemove;
}

int WFUpdater::WFOP_CopyPreset(WFPreset* step, WFPreset* target, int& position) {
    return CopyItems(step, target, position, false, false);
}

int WFUpdater::WFOP_MovePreset(WFPreset* step, WFPreset* target, int& position) {
    return CopyItems(step, target, position, true, false);
}

int WFUpdater::WFOP_CopyValue(WFPreset* step, WFPreset* target, int& position) {
    return CopyItems(step, target, position, false, true);
}

int WFUpdater::WFOP_MoveValue(WFPreset* step, WFPreset* target, int& position) {
    return CopyItems(step, target, position, true, true);
}

// The position is tested first, so when it is missing the argument is not read. The change is
// counted in either case.
int WFUpdater::WFOP_RenameValue(WFPreset* step, WFPreset* target, int& position) {
    ++changeCount;
    RString name;
    if (!HasPosition(step, target, position, "RenameValue", true) || !GetValueArgumentStr(step, name))
        return kContinue;
    // The stored value is not edited: a copy gets the new name and takes the same position through
    // ReplaceValue, so everything but the name carries over.
    WFPresetVal* renamed = new WFPresetVal(*target->values[position]);
    renamed->SetName(name.Text());
    target->ReplaceValue(position, renamed);
    return kContinue;
}

// Unlike WFOP_RenameValue, this edits the stored value in place. HasPosition must come first,
// because it is what makes the index valid.
int WFUpdater::WFOP_SetTooltip(WFPreset* step, WFPreset* target, int& position) {
    ++changeCount;
    RString tooltip;
    if (HasPosition(step, target, position, "SetTooltip", true) && GetValueArgumentStr(step, tooltip))
        target->values[position]->SetTooltip(tooltip.Text());
    return kContinue;
}

// Value counterpart of InsertPresets, with the same use of after and position. The material is the
// values of the step's first child, not the child itself. Without a child nothing is inserted, yet
// the inserted code is returned with a count of 0.
int WFUpdater::InsertValues(WFPreset* step, WFPreset* target, int& position, int after,
                            const char* operation) {
    ++changeCount;
    if (!HasPosition(step, target, position, operation, true)) return kContinue;
    const Tab<WFPresetVal*>* material = FirstChildValues(step);
    const int at = position + after;
    int inserted = 0;
    for (; material && inserted < material->count; ++inserted)
        target->InsertValue(at + inserted, new WFPresetVal(*(*material)[inserted]));
    position = inserted;
    return after ? kInsertedAfter : kInsertedBefore;
}

int WFUpdater::WFOP_InsertValuesBefore(WFPreset* step, WFPreset* target, int& position) {
    return InsertValues(step, target, position, 0, "InsertValuesBefore");
}

int WFUpdater::WFOP_InsertValuesAfter(WFPreset* step, WFPreset* target, int& position) {
    return InsertValues(step, target, position, 1, "InsertValuesAfter");
}

// Three values at position 1 go to positions 1, 2 and 3. A step without a child changes nothing
// and reports nothing, though the change is counted.
int WFUpdater::WFOP_ReplaceValues(WFPreset* step, WFPreset* target, int& position) {
    ++changeCount;
    const Tab<WFPresetVal*>* material = FirstChildValues(step);
    if (!HasPosition(step, target, position, "ReplaceValues", true) || !material) return kContinue;
    // Replacements beyond the last value are appended.
    for (int i = 0; i < material->count; ++i)
        target->ReplaceValue(position + i, new WFPresetVal(*(*material)[i]));
    return kContinue;
}

// Needs no position. Copies are appended in the order of the step's first child, and without a
// child the loop does not run.
int WFUpdater::WFOP_AppendValues(WFPreset* step, WFPreset* target, int&) {
    ++changeCount;
    const Tab<WFPresetVal*>* material = FirstChildValues(step);
    for (int i = 0; material && i < material->count; ++i)
        target->AppendValue(new WFPresetVal(*(*material)[i]));
    return kContinue;
}

// Reads the first child's values as old and new in turn: 1, 5, 2, 6 means 1 becomes 5 and 2
// becomes 6. Null means a bad position, no child or an odd count, and callers then do nothing.
const Tab<WFPresetVal*>* WFUpdater::Pairs(WFPreset* step, WFPreset* target, int position,
                                          const char* operation) {
    if (!HasPosition(step, target, position, operation, true)) return nullptr;
    const Tab<WFPresetVal*>* pairs = FirstChildValues(step);
    if (pairs && pairs->count % 2 != 0) {
        Report(step, "%s should have an even number of arguments", operation);
        return nullptr;
    }
    return pairs;
}

// The first matching pair wins and ends the search, so with the pairs 1 to 2 and 2 to 3 a value of
// 1 becomes 2, not 3. Only a real replacement is counted.
int WFUpdater::WFOP_ModifyValues(WFPreset* step, WFPreset* target, int& position) {
    const Tab<WFPresetVal*>* pairs = Pairs(step, target, position, "ModifyValues");
    for (int i = 0; pairs && i < pairs->count; i += 2) {
        const WFPresetVal& old = *target->values[position];
        if (!SameValue(old, *(*pairs)[i])) continue;
        WFPresetVal* replacement = new WFPresetVal(*(*pairs)[i + 1]);
        // Type and contents come from the step, but the value keeps its own name, whatever the
        // pair's value is called. The name is taken before ReplaceValue, while old still refers to
        // the stored value.
        replacement->SetName(old.name);
        target->ReplaceValue(position, replacement);
        ++changeCount;
        break;
    }
    return kContinue;
}

// Each pair is a pattern and a replacement text. A pattern that does not compile or does not match
// is passed over, and the first match ends the search.
int WFUpdater::WFOP_ModifyStrValues(WFPreset* step, WFPreset* target, int& position) {
    const Tab<WFPresetVal*>* pairs = Pairs(step, target, position, "ModifyStrValues");
    for (int i = 0; pairs && i < pairs->count; i += 2) {
        const WFPresetVal& old = *target->values[position];
        const std::unique_ptr<std::regex> re = Compile(step, (*pairs)[i]->Str());
        // match keeps iterators into the searched string, so the text has to live in a local until
        // ReplaceUsingMatch is done.
        const std::string text = old.Str();
        std::smatch match;
        if (!re || !Search(step, *re, text, match)) continue;
        const RString replaced = ReplaceUsingMatch(match, (*pairs)[i + 1]->Str());
        // The expanded replacement becomes the whole new value, stored as a string under the old
        // name.
        target->ReplaceValue(position, WFNewStrValue(old.name, replaced.Text()));
        ++changeCount;
        break;
    }
    return kContinue;
}

// Ties each operation's name to its method. The size is fixed at 21: a further entry needs a
// larger size, and a dropped one would leave a null entry at the end.
const WFUpAction wfupActionList[21] = {
    {"WFOP_RenamePreset", &WFUpdater::WFOP_RenamePreset},
    {"WFOP_ChangePresetType", &WFUpdater::WFOP_ChangePresetType},
    {"WFOP_InsertPresetsBefore", &WFUpdater::WFOP_InsertPresetsBefore},
    {"WFOP_InsertPresetsAfter", &WFUpdater::WFOP_InsertPresetsAfter},
    {"WFOP_ReplacePresets", &WFUpdater::WFOP_ReplacePresets},
    {"WFOP_AppendPresets", &WFUpdater::WFOP_AppendPresets},
    {"WFOP_DeletePresets", &WFUpdater::WFOP_DeletePresets},
    {"WFOP_SetDescription", &WFUpdater::WFOP_SetDescription},
    {"WFOP_CopyPreset", &WFUpdater::WFOP_CopyPreset},
    {"WFOP_MovePreset", &WFUpdater::WFOP_MovePreset},
    {"WFOP_RenameValue", &WFUpdater::WFOP_RenameValue},
    {"WFOP_SetTooltip", &WFUpdater::WFOP_SetTooltip},
    {"WFOP_InsertValuesBefore", &WFUpdater::WFOP_InsertValuesBefore},
    {"WFOP_InsertValuesAfter", &WFUpdater::WFOP_InsertValuesAfter},
    {"WFOP_ReplaceValues", &WFUpdater::WFOP_ReplaceValues},
    {"WFOP_AppendValues", &WFUpdater::WFOP_AppendValues},
    {"WFOP_DeleteValue", &WFUpdater::WFOP_DeleteValue},
    {"WFOP_ModifyValues", &WFUpdater::WFOP_ModifyValues},
    {"WFOP_ModifyStrValues", &WFUpdater::WFOP_ModifyStrValues},
    {"WFOP_CopyValue", &WFUpdater::WFOP_CopyValue},
    {"WFOP_MoveValue", &WFUpdater::WFOP_MoveValue},
};
