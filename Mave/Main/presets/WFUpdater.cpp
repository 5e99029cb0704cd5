// The updater's walk: which steps run, on which presets, values and arguments.

#include "Mave/Main/presets/WFUpdater.h"

#include <cstdarg>
#include <cstring>

#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/presets/WFPresetFile.h"
#include "Mave/Main/presets/WFPresetStore.h"

namespace {

// The result is also what a step's "sources" text is searched for, so changing a name here changes
// which steps run.
const char* SourceName(int index) {
    static const char* const kNames[] = {"Built-in", "Facility", "User", "Scene"};
    if (index == -1) return "Unspecified";
    return index >= 0 && index < 4 ? kNames[index] : "Other";
}

// The preset of type "Update Instructions" among the top-level presets of Built-in, the last first.
WFPreset* BuiltInInstructions(const WFPreset* source) {
    const WFPreset* builtin = source && source->store ? source->store->Source(0) : nullptr;
    if (!builtin) return nullptr;
    for (int i = builtin->children.count - 1; i >= 0; --i)
        if (builtin->children[i]->type.Cmp("Update Instructions") == 0) return builtin->children[i];
    return nullptr;
}

// Replaces every ref in text, scanning from left to right without rescanning what was put in.
void ReplaceAll(std::string& text, const std::string& ref, const std::string& with) {
    // Resuming behind the inserted text also guarantees an end when with itself contains ref.
    for (size_t at = text.find(ref); at != std::string::npos; at = text.find(ref, at + with.size()))
        text.replace(at, ref.size(), with);
}

}  // namespace

// Sets up the state that the steps read, then runs them in child order. Passing steps bypasses the
// search in Built-in, and the result of -1 is kept apart from 0, which means that the steps ran
// without a counted change.
int WFUpdater::Update(WFPreset* updated, int index, WFPreset* steps, double fileVersion) {
    source = updated;
    sourceIndex = index;
    sourceName = SourceName(index);
    version = fileVersion;
    changeCount = 0;
    instructions = steps ? steps : BuiltInInstructions(updated);
    if (!instructions) return -1;
    // source is tested before each step because RemoveFromParent sets it to null when a step
    // removes the source itself.
    for (int s = 0; s < instructions->children.count && source; ++s) RunStep(instructions->children[s]);
    return changeCount;
}

// A step first has to pass the version, source and platform filters. It then finds its targets
// either by one literal path or by a pattern walk over the whole source; when both are given, the
// literal path wins.
void WFUpdater::RunStep(WFPreset* step) {
    const WFPresetVal* before = step->FindValue("versionsBefore");
    if (step->values.count == 0 || !before) {
        ReportError(nullptr, "Upgrade instruction with no version");
        return;
    }
    // The bound is inclusive: a file of version 4 runs steps with versionsBefore 4 or 5 but not 3.
    // Steps whose bound reaches kWFPresetVersion are left out.
    if (!(version <= before->number.d && before->number.d < kWFPresetVersion)) return;
    RString text;
    // A plain substring test, so "User, Scene" admits both sources; an absent or empty text admits
    // every source. The platform filter works the same way.
    if (step->GetS("sources", text) && text.Length() > 0 && !strstr(text.Text(), sourceName.Text())) return;
    if (step->GetS("platforms", text) && text.Length() > 0 && !strstr(text.Text(), platform.Text())) return;

    if (step->GetS("global_literal", text)) {
        WFPreset* target = FindByPathName(source, text.Text());
        if (!target) {
            Report(step, "Couldn't find literal preset (/%s)%s", sourceName.Text(), text.Text());
        } else if (ApplyIterators(step, target) == kRemove) {
            // A path without components yields the source itself, which may be a root with no list
            // to be removed from.
            if (!target->parent)
                ReportError(step, "Preset has no parent?");
            else
                RemoveFromParent(target);
        }
    } else if (step->GetS("global_pattern", text)) {
        globalRegex_ = Compile(step, text.Text());
        if (globalRegex_) {
            path_.Clear();
            // The walk starts with an empty path, so the source's own name is not part of what the
            // pattern sees. The walk can ask to remove children itself, but the removal of its
            // starting preset is left to this caller.
            if (RecurseApply(step, source) == kRemove && source->parent) RemoveFromParent(source);
        }
        // The global match belongs to one pattern step. Clearing it makes a later literal step
        // take its argument_pattern verbatim instead of filling it from an old match.
        globalRegex_.reset();
        globalMatch_.reset();
    } else {
        ReportError(step, "No global_literal or global_pattern");
    }
}

void WFUpdater::RemoveFromParent(WFPreset* preset) {
    // A source that is gone takes no further steps.
    if (preset == source) source = nullptr;
    // The index is looked up at this moment because earlier edits may have shifted the siblings.
    // Callers must not use preset afterwards.
    preset->parent->RemoveChild(preset->parent->ChildIndex(preset));
}

WFPreset* WFUpdater::FindByPathName(WFPreset* from, const char* path) {
    WFPathMaker parts;
    parts.Unpack(path);
    WFPreset* at = from;
    for (size_t c = 0; at && c < parts.components.size(); ++c) {
        WFPreset* next = nullptr;
        for (int i = 0; i < at->children.count && !next; ++i)
            if (at->children[i]->name.Cmp(parts.components[c]) == 0) next = at->children[i];
        at = next;
    }
    return at;
}

// Visits children before the preset itself and returns the result for the preset to the level
// above, which owns the list it sits in. The order matters: each nested call overwrites
// globalPath_ and globalMatch_, so the preset's own match is made only after its children are
// finished.
int WFUpdater::RecurseApply(WFPreset* step, WFPreset* preset) {
    for (int i = 0; i < preset->children.count;) {
        WFPreset* child = preset->children[i];
        path_.Push(child->name.Text());
        const int result = RecurseApply(step, child);
        path_.Pop();
        if (result == kRemove) {
            // i stays put, since the next sibling moves into the freed position.
            preset->RemoveChild(i);
            continue;
        }
        // Ends only this list of children; the preset that holds them is still tested below.
        // kStopWalk instead returns through every level without testing the presets above.
        if (result == kStopList) break;
        if (result == kStopWalk) return kStopWalk;
        ++i;
    }
    RString joined;
    path_.Retrieve(joined);
    globalPath_ = joined.Text();
    // The match keeps iterators into globalPath_, so that string is a member and must stay
    // unchanged while operations read the match.
    globalMatch_.reset(new std::smatch);
    if (!Search(step, *globalRegex_, globalPath_, *globalMatch_)) {
        globalMatch_.reset();
        return kContinue;
    }
    return ApplyIterators(step, preset);
}

// All conditions of the step must hold, and the first that fails settles it. On a target without
// children, "has_child" fails and "no_child" holds.
int WFUpdater::ConditionsHold(WFPreset* step, WFPreset* target) {
    for (int v = 0; v < step->values.count; ++v) {
        const WFPresetVal& condition = *step->values[v];
        const bool isType = strcmp(condition.name, "is_type") == 0;
        const bool onChildren =
            strcmp(condition.name, "no_child") == 0 || strcmp(condition.name, "has_child") == 0;
        const bool onValues =
            strcmp(condition.name, "no_value") == 0 || strcmp(condition.name, "has_value") == 0;
        if (!isType && !onChildren && !onValues) continue;
        const std::unique_ptr<std::regex> re = Compile(step, condition.Str());
        // An invalid pattern counts as a failed condition, so the step is skipped rather than
        // applied unfiltered.
        if (!re) return 0;
        bool any = false;
        // Only the yes or no is used. The match refers to a temporary string that ends with the
        // Search call, so it must not be read afterwards.
        std::smatch match;
        if (isType) {
            any = Search(step, *re, target->type.Text(), match);
        } else {
            const int count = onChildren ? target->children.count : target->values.count;
            for (int i = 0; i < count && !any; ++i)
                any = Search(step, *re,
                             onChildren ? target->children[i]->name.Text() : target->values[i]->name, match);
        }
        // "has_child" and "has_value" ask for a match, as "is_type" does.
        const bool wantMatch = condition.name[0] != 'n';
        if (any != wantMatch) return 0;
    }
    return 1;
}

// The first selector found in the order below decides what the step runs on, and further ones are
// ignored. With a selector, removals and insertions are settled here and the caller sees
// kContinue. Without one, the operation gets the target itself, position -1, and its result goes
// to the caller, which alone can remove the target.
int WFUpdater::ApplyIterators(WFPreset* step, WFPreset* target) {
    if (!ConditionsHold(step, target)) return kContinue;
    int index = 0;
    RString text;
    if (step->GetI("child_index", index)) {
        if (index < 0 || index >= target->children.count) {
            Report(step, "Literal index %d out of range for child %s", index, target->name.Text());
        } else {
            RunAt(step, target, false, index);
        }
    } else if (step->GetS("child_literal", text)) {
        int found = -1;
        for (int i = 0; i < target->children.count && found < 0; ++i)
            if (target->children[i]->name.Cmp(text) == 0) found = i;
        if (found < 0) {
            Report(step, "Couldn't find child named %s", target->name.Text());
        } else {
            RunAt(step, target, false, found);
        }
    } else if (step->GetS("child_type", text)) {
        Scan(step, target, false, [&](int e) { return target->children[e]->type.Cmp(text) == 0; });
    } else if (step->GetS("child_pattern", text)) {
        if (const std::unique_ptr<std::regex> re = Compile(step, text.Text()))
            Scan(step, target, false,
                 [&](int e) { return KeepMatch(step, *re, target->children[e]->name.Text()); });
    } else if (step->GetI("value_index", index)) {
        IterateValueIndex(step, target, index);
    } else if (step->GetS("value_literal", text)) {
        IterateValueLiteral(step, target, text.Text());
    } else if (step->GetS("value_pattern", text)) {
        IterateValuePattern(step, target, text.Text());
    } else {
        int position = -1;
        return Execute(step, target, position);
    }
    return kContinue;
}

int WFUpdater::IterateValueIndex(WFPreset* step, WFPreset* target, int index) {
    if (index < 0 || index >= target->values.count) {
        Report(step, "Literal index %d out of range for value %s", index, target->name.Text());
    } else {
        RunAt(step, target, true, index);
    }
    return kContinue;
}

int WFUpdater::IterateValueLiteral(WFPreset* step, WFPreset* target, const char* name) {
    const int index = target->FindValueIndex(name);
    if (index < 0) {
        Report(step, "Couldn't find value named %s", target->name.Text());
    } else {
        RunAt(step, target, true, index);
    }
    return kContinue;
}

int WFUpdater::IterateValuePattern(WFPreset* step, WFPreset* target, const char* pattern) {
    if (const std::unique_ptr<std::regex> re = Compile(step, pattern))
        Scan(step, target, true, [&](int e) { return KeepMatch(step, *re, target->values[e]->name); });
    return kContinue;
}

// position goes in as the item's index and, when the operation returns kRemove, comes back as the
// number of items to remove starting at that index.
void WFUpdater::RunAt(WFPreset* step, WFPreset* target, bool overValues, int index) {
    int position = index;
    if (Execute(step, target, position) == kRemove) RemoveItems(target, overValues, index, position);
}

void WFUpdater::Scan(WFPreset* step, WFPreset* target, bool overValues,
                     const std::function<bool(int)>& select) {
    // The count is read again on each pass because the operation may add or remove items.
    for (int e = 0; e < (overValues ? target->values.count : target->children.count);) {
        if (!select(e)) {
            ++e;
            continue;
        }
        int position = e;
        const int result = Execute(step, target, position);
        if (result == kRemove && position > 0) {
            RemoveItems(target, overValues, e, position);  // the next item comes to e
        } else if (result == kInsertedBefore || result == kInsertedAfter) {
            // Steps over the current item and the new ones in either case. With e at 2 and 3 items
            // inserted, the next is 6: inserted before, the current item has moved to 5; inserted
            // after, the new ones fill 3 to 5.
            e += position + 1;
        } else if (result == kStopList || result == kStopWalk) {
            break;
        } else {
            // Also a removal of nothing, which would otherwise select the same item for ever.
            ++e;
        }
    }
}

void WFUpdater::RemoveItems(WFPreset* target, bool overValues, int index, int count) {
    // The index stays the same because the list closes up after each removal. A count past the end
    // is cut short: index 3 and count 5 in a list of 6 removes 3 items.
    for (int k = 0; k < count && index < (overValues ? target->values.count : target->children.count); ++k) {
        if (overValues)
            target->DeleteValue(index);
        else
            target->RemoveChild(index);
    }
}

// Finds the operation by putting "WFOP_" before the step's name and comparing with the table, so a
// table entry is all that makes an operation reachable. A step without a name is passed over
// silently, an unknown name is reported, and both let the update go on.
int WFUpdater::Execute(WFPreset* step, WFPreset* target, int& position) {
    if (step->name.Length() == 0) return kContinue;
    RString operation("WFOP_");
    operation += step->name;
    for (const WFUpAction& action : wfupActionList)
        if (operation.Cmp(action.name) == 0) return (this->*action.operation)(step, target, position);
    Report(step, "Couldn't find operation %s for step %s\n", step->name.Text(), step->name.Text());
    return kContinue;
}

int WFUpdater::Argument(WFPreset* step, const std::smatch* match, const char* missing, RString& out) {
    // A literal wins over a pattern and is taken as it stands, with any "$1" in it left alone.
    if (step->GetS("argument_literal", out)) return 1;
    RString pattern;
    if (!step->GetS("argument_pattern", pattern)) {
        ReportError(step, missing);
        return 0;
    }
    // Without a match the pattern text is used unchanged, "$" references included.
    out = match ? ReplaceUsingMatch(*match, pattern.Text()) : pattern;
    return 1;
}

int WFUpdater::GetPresetArgumentStr(WFPreset* step, RString& out) {
    return Argument(step, globalMatch_.get(), "No preset argument", out);
}

int WFUpdater::GetValueArgumentStr(WFPreset* step, RString& out) {
    return Argument(step, hasIterationMatch_ ? &iterationMatch_ : nullptr, "No value argument", out);
}

RString WFUpdater::ReplaceUsingMatch(const std::smatch& match, const char* text) {
    std::string result(text);
    // For the groups "a" and "b", "$2-$1" becomes "b-a". The match's size counts the whole match
    // too, so here j runs to 3 and "$3" is blanked. As "$1" goes first, "$10" turns into group 1
    // followed by "0". Each pass sees the text put in by the earlier ones, so a group containing
    // "$0" is expanded by the last replacement.
    for (size_t j = 1; j <= match.size(); ++j)
        ReplaceAll(result, "$" + std::to_string(j),
                   j < match.size() && match[j].matched ? match[j].str() : "");
    ReplaceAll(result, "$0", match.empty() ? "" : match[0].str());
    return RString(result.c_str(), result.size());
}

void WFUpdater::Report(WFPreset* step, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    RString message;
    message.VFormatFrom(0, format, arguments);
    va_end(arguments);
    // The finished message is passed on as an argument to "%s", so percent signs from preset names
    // or patterns are not read as formats.
    ReportError(step, message.Text());
}

void WFUpdater::ReportError(WFPreset* step, const char* message) {
    RString line;
    if (step)
        line.SPrintf("Updater step %d (%s): %s\n", instructions ? instructions->ChildIndex(step) + 1 : 0,
                     step->name.Text(), message);
    else
        line.SPrintf("Updater: %s\n", message);
    if (loggia) loggia->ReportUnforwarded(line);
}

// The std::regex constructor throws on bad syntax. The exception is turned into a report and null
// here, so each caller has to test the result before using it.
std::unique_ptr<std::regex> WFUpdater::Compile(WFPreset* step, const char* pattern) {
    try {
        return std::make_unique<std::regex>("^" + std::string(pattern) + "$", std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        Report(step, "Bad regular expression %s", pattern);
        return nullptr;
    }
}

// A valid expression can still throw while matching, when the library runs out of its complexity
// or stack limits. That is treated as no match, so one hard subject does not end the update.
bool WFUpdater::Search(WFPreset* step, const std::regex& re, const std::string& subject, std::smatch& match) {
    try {
        return std::regex_search(subject, match, re);
    } catch (const std::regex_error&) {
        ReportError(step, "Regular expression too complex");
        return false;
    }
}

// The first search runs on a local copy, so a name that does not match leaves the earlier kept
// match and its subject intact. Only a success replaces both, with a second search because an
// std::smatch points into the string it was made from. Keeping a copy of the name also lets the
// operation rename the item while its arguments still use the match.
bool WFUpdater::KeepMatch(WFPreset* step, const std::regex& re, const char* name) {
    const std::string subject(name);
    std::smatch match;
    if (!Search(step, re, subject, match)) return false;
    // The kept match must refer to a subject of its own.
    iterationSubject_ = subject;
    hasIterationMatch_ = std::regex_search(iterationSubject_, iterationMatch_, re);
    return true;
}
