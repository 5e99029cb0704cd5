// The preset file format: preset trees to and from the JSON text of preset files.

#include "Mave/Main/presets/WFPresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Mave/Main/presets/WFJSONNode.h"
#include "Mave/Main/presets/WFJSONReader.h"
#include "Mave/Main/presets/WFJSONWriter.h"
#include "Mave/Main/presets/WFPresetStore.h"

namespace {

// Both strings go into each saved file for information; LoadString decides whether a file can be
// read from "PresetVersion" alone.
const char kVersion[] = "2027";
const char kBuild[] = "2026.12.6805";

// 64-bit integers travel as text because the reader holds JSON numbers as doubles, which are exact
// only up to 2^53: 9007199254740993 would come back as 9007199254740992. The longest result, a
// sign and 19 digits, fits the buffer.
WFJSONNode* DecimalString(long long value) {
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    return WFJNewString(text);
}

WFJSONNode* TimeString(const char* format, bool utc) {
    const time_t now = time(nullptr);
    struct tm parts;
    if (utc)
        gmtime_r(&now, &parts);
    else
        localtime_r(&now, &parts);
    char text[64];
    // When strftime returns 0 the buffer contents are unspecified, so the text is made empty.
    if (strftime(text, sizeof text, format, &parts) == 0) text[0] = 0;
    return WFJNewString(text);
}

// The JSON form of one value; null for "hwnd", which is never written.
WFJSONNode* ValueTree(const WFPresetVal& value) {
    if (value.type == kWFHwnd) return nullptr;
    WFJSONNode* member = WFJNewObject();
    WFJList& list = *member->List();
    const int doubles = WFArrayLength(value.type);
    // A double is written without a "type", since a JSON number already tells ReadValue what it
    // is. A plain string needs none either, because the reader assumes "str".
    if (value.type == kWFDbl) {
        list.AddToList("value", WFJNewNumber(value.number.d));
    } else if (value.type == kWFStr) {
        list.AddToList("value", WFJNewString(value.Text()));
    } else if (value.type == kWFJson) {
        list.AddToList("type", WFJNewString("json"));
        list.AddToList("value", WFJNewString(value.Text()));
    } else if (value.type == kWFI64) {
        list.AddToList("type", WFJNewString("i64"));
        list.AddToList("value", DecimalString(value.number.i));
    } else if (doubles > 0 && value.payload) {
        // The type name is required on reading: ReadValue takes the expected element count from it
        // and rejects an array without it.
        list.AddToList("type", WFJNewString(WFValueTypeName(value.type)));
        WFJSONNode* numbers = WFJNewArray();
        for (int i = 0; i < doubles; ++i)
            numbers->List()->AddToList(nullptr, WFJNewNumber(value.Doubles()[i]));
        list.AddToList("value", numbers);
    } else {
        // Whatever matched no case above, including an array type without a payload, is written as
        // null and reads back as a kWFNull value.
        list.AddToList("value", new WFJSONNode(kWFJNull));
    }
    if (value.tooltip) list.AddToList("tooltip", WFJNewString(value.tooltip));
    return member;
}

// Compares addresses, not uids, so just the very same preset object counts as being on the path.
bool OnPath(const std::vector<const WFPreset*>& path, const WFPreset* preset) {
    for (const WFPreset* p : path)
        if (p == preset) return true;
    return false;
}

// path: the presets being written around this one; a link copy of one of them is left out, so
// links that lead back never make the writer loop.
WFJSONNode* PresetTree(const WFPreset& preset, int mode, std::vector<const WFPreset*>& path) {
    // Pushed before the children and the link copy are written, so that a link from inside this
    // subtree back to this preset is recognised.
    path.push_back(&preset);
    WFJSONNode* node = WFJNewObject();
    WFJList& list = *node->List();
    list.AddToList("uid", DecimalString(preset.uid));
    list.AddToList("name", WFJNewString(preset.name.Text()));
    list.AddToList("type", WFJNewString(preset.type.Text()));
    if (preset.description.Length() > 0)
        list.AddToList("description", WFJNewString(preset.description.Text()));
    // Resolved once and used for all link fields. A resolved target supplies its present uid, path
    // and type, so the file follows a renamed or moved target; otherwise the stored link fields
    // are written unchanged.
    const WFPreset* target = preset.linkID ? preset.ResolveLink() : nullptr;
    if (preset.linkID) {
        RString targetPath;
        if (target) target->FullPathName(targetPath);
        list.AddToList("linkID", DecimalString(target ? target->uid : preset.linkID));
        list.AddToList("linkPathName", WFJNewString(target ? targetPath.Text() : preset.linkPathName.Text()));
        list.AddToList("linkPresetType",
                       WFJNewString(target ? target->type.Text() : preset.linkPresetType.Text()));
    }
    if (preset.values.count > 0) {
        WFJSONNode* values = WFJNewObject();
        // A value without a JSON form is skipped; if that applies to all of them, "values" is
        // still written as an empty object.
        for (int i = 0; i < preset.values.count; ++i)
            if (WFJSONNode* member = ValueTree(*preset.values[i]))
                values->List()->AddToList(preset.values[i]->name, member);
        list.AddToList("values", values);
    }
    if (preset.children.count > 0) {
        WFJSONNode* children = WFJNewArray();
        for (int i = 0; i < preset.children.count; ++i)
            children->List()->AddToList(nullptr, PresetTree(*preset.children[i], mode, path));
        list.AddToList("children", children);
    }
    // With A linking to B and B back to A, writing A puts a copy of B inside it; while B is
    // written the path holds A and B, so B gets its link fields but no further copy.
    if (mode == 2 && target && !OnPath(path, target))
        list.AddToList("linkCopy", PresetTree(*target, mode, path));
    // Popping keeps the path to the enclosing presets only, so two siblings linking to the same
    // target each get their own copy.
    path.pop_back();
    return node;
}

// Accepts null, so the result of Member can be passed straight in when the member may be absent.
bool IsString(const WFJSONNode* node) { return node && node->kind == kWFJString; }
// The returned text belongs to the node and must be copied before the JSON tree is deleted.
const char* TextOr(const WFJSONNode* node, const char* otherwise) {
    return IsString(node) ? node->payload.text : otherwise;
}

// Reads one member of "values" into preset; false fails the preset (message in error).
bool ReadValue(WFPreset& preset, const char* name, const WFJSONNode* member, RString& error) {
    // A member may be a bare datum, such as 5 or "abc", or an object that wraps the datum in
    // "value" beside "type" and "tooltip".
    const WFJSONNode* datum = member;
    const WFJSONNode* typeNode = nullptr;
    const char* tooltip = nullptr;
    if (member->kind == kWFJObject) {
        datum = member->Member("value");
        // A wrapper without "value" is passed over and does not fail the preset.
        if (!datum) return true;
        typeNode = member->Member("type");
        tooltip = TextOr(member->Member("tooltip"), nullptr);
    }
    WFPresetVal* value = nullptr;
    switch (datum->kind) {
        case kWFJNull:
            value = new WFPresetVal(kWFNull, name);
            break;
        case kWFJNumber:
            value = WFNewDblValue(name, datum->payload.number);
            break;
        case kWFJBool:
            error = "Unexpected JSON type in preset (bool).";
            return false;
        case kWFJString: {
            const int type = WFPresetVal::WFValueTypeFromString(TextOr(typeNode, "str"));
            if (type == kWFStr || type == kWFJson) {
                value = new WFPresetVal(type, name);
                value->SetText(datum->payload.text);
            } else if (type == kWFI64) {
                // strtoll gives 0 for text without leading digits and clamps numbers outside the
                // 64-bit range.
                value = WFNewI64Value(name, strtoll(datum->payload.text, nullptr, 10));
            } else {
                error = "Invalid type for JSON type/value pair.";
                return false;
            }
            break;
        }
        case kWFJArray: {
            if (!IsString(typeNode)) {
                error = "No array type";
                return false;
            }
            const int type = WFPresetVal::WFValueTypeFromString(typeNode->payload.text);
            const WFJList& elements = *datum->List();
            // A length of 0 marks a type that is not an array. The exact count match ties the loop
            // below to the length of the type, and numbers holds twelve doubles, so a longer array
            // type would need a larger buffer.
            if (WFArrayLength(type) == 0 || elements.Count() != WFArrayLength(type)) {
                error = "Invalid type or count for JSON number array.";
                return false;
            }
            double numbers[12];
            for (int i = 0; i < elements.Count(); ++i) {
                const bool isNumber = elements.nodes[i]->kind == kWFJNumber;
                numbers[i] = isNumber ? elements.nodes[i]->payload.number : 0;
                // A wrong element becomes 0 and leaves a message, but the value is kept: for a
                // type of three elements, [1, "x", 3] loads as 1, 0, 3.
                if (!isNumber) error = "Non-number in number array";
            }
            value = WFNewArrayValue(name, type, numbers);
            break;
        }
        default:
            return false;
    }
    if (tooltip) value->SetTooltip(tooltip);
    preset.AppendValue(value);
    return true;
}

// Reads the fields, values, children and link copy of a preset object into preset.
bool ReadPreset(WFPreset& preset, const WFJSONNode& node, RString& error) {
    // Name and type are dereferenced unchecked because JSONTreeToPreset has already verified that
    // both are strings; call this only after that check.
    preset.name = node.Member("name")->payload.text;
    preset.type = node.Member("type")->payload.text;
    preset.description = TextOr(node.Member("description"), "");
    const char* linkID = TextOr(node.Member("linkID"), "");
    // A missing, empty or non-string "linkID" means the preset has no link, and the other link
    // fields are then ignored.
    if (*linkID)
        preset.SetLink(strtoll(linkID, nullptr, 10), TextOr(node.Member("linkPathName"), ""),
                       TextOr(node.Member("linkPresetType"), ""));
    const WFJSONNode* values = node.Member("values");
    if (values && values->kind == kWFJObject) {
        const WFJList& members = *values->List();
        // One bad value gives up the whole preset: the caller deletes it together with the values
        // read so far.
        for (int i = 0; i < members.Count(); ++i)
            if (!ReadValue(preset, members.NameAt(i), members.nodes[i], error)) return false;
    }
    const WFJSONNode* children = node.Member("children");
    if (children && children->kind == kWFJArray) {
        const WFJList& elements = *children->List();
        // A child that can't be read is left out while its siblings stay; its message remains in
        // error although this preset succeeds.
        for (int i = 0; i < elements.Count(); ++i)
            if (WFPreset* child = WFPresetStore::JSONTreeToPreset(elements.nodes[i], error))
                preset.AddChild(child);
    }
    const WFJSONNode* linkCopy = node.Member("linkCopy");
    if (linkCopy && linkCopy->kind == kWFJObject)
        preset.linkCopy = WFPresetStore::JSONTreeToPreset(linkCopy, error);
    return true;
}

// Writes text to path through a new file in the same folder that replaces path only when all of
// it is on disk. Returns 0 or a message.
const char* ReplaceFile(const char* path, const char* text, size_t length) {
    // Process id and serial together give each call its own temporary name, such as
    // "a.json.tmp812.3", even when threads save the same file at once.
    static std::atomic<unsigned> serial{0};
    // Write through a link to the file it names, keeping the link.
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist yet; the path is then used as given.
    const char* target = realpath(path, resolved) ? resolved : path;
    struct stat old;
    const bool existed = stat(target, &old) == 0;
    RString temporary;
    temporary.SPrintf("%s.tmp%ld.%u", target, static_cast<long>(getpid()), serial++);
    const int fd = open(temporary.Text(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return "Couldn't open output file.";
    // The new file replaces the old one, so it takes over the old permission bits; fchmod is not
    // narrowed by the umask as the mode given to open is.
    if (existed) fchmod(fd, old.st_mode & 07777);
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped; an error
    // or a zero count ends it short, which the length test below detects.
    while (written < length) {
        const ssize_t n = write(fd, text + written, length - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave path naming an
    // incomplete file.
    const bool complete = written == length && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is closed after a short write
    // too.
    if (close(fd) != 0 || !complete) {
        unlink(temporary.Text());
        return "Error writing file contents.";
    }
    if (rename(temporary.Text(), target) != 0) {
        unlink(temporary.Text());
        return "Couldn't open output file.";
    }
    return nullptr;
}

}  // namespace

WFJSONNode* WFPresetStore::PresetToJSONTree(const WFPreset* preset, int mode) {
    std::vector<const WFPreset*> path;
    return PresetTree(*preset, mode, path);
}

int WFPresetStore::SaveString(int mode, int sourceIndex, BigString& out, Tab<RUID>& uids, RString& error,
                              int noTime) {
    WFJSONNode* top = WFJNewObject();
    WFJList& list = *top->List();
    // Taken before uids is filled from the source below, since an empty list on entry is what
    // selects the folder form.
    const bool folder = uids.count == 0;
    list.AddToList("QuorvistaPresetType", WFJNewString(folder ? "folder" : "collection"));
    list.AddToList("Version", WFJNewString(kVersion));
    list.AddToList("Build", WFJNewString(kBuild));
    list.AddToList("PresetVersion", WFJNewNumber(kWFPresetVersion));
    // With -1 or an index out of range there is no source, and the folder file gets an empty
    // preset list.
    const WFPreset* source = folder && sourceIndex != -1 ? Source(sourceIndex) : nullptr;
    if (source) {
        list.AddToList("source", WFJNewString(source->name.Text()));
        // Filling uids lets the loop below write both forms of file.
        for (int i = 0; i < source->children.count; ++i) uids.Append(source->children[i]->uid);
    }
    // Without the times, saving unchanged presets again yields the same text.
    if (!noTime) {
        list.AddToList("LocalTime", TimeString("%Y-%m-%d %H:%M:%S local", false));
        list.AddToList("UTCTime", TimeString("%Y-%m-%d %H:%M:%S UTC", true));
    }
    WFJSONNode* presets = WFJNewArray();
    // Uids not in the store's index are skipped without a message.
    for (int i = 0; i < uids.count; ++i)
        if (const WFPreset* preset = FindByUid(uids[i]))
            presets->List()->AddToList(nullptr, PresetToJSONTree(preset, mode));
    list.AddToList("Presets", presets);
    const int result = WFJSONencode(top, out, error);
    delete top;
    return result == 1 ? 1 : 0;
}

int WFPresetStore::SaveFile(int mode, int sourceIndex, const char* path, Tab<RUID>& uids, RString& error,
                            int noTime) {
    BigString text;
    // An encoding failure returns here, before anything on disk is touched.
    if (!SaveString(mode, sourceIndex, text, uids, error, noTime)) return 0;
    const char* message = ReplaceFile(path, text.Text(), text.Length());
    if (message) error = message;
    return message ? 0 : 1;
}

WFPreset* WFPresetStore::JSONTreeToPreset(const WFJSONNode* node, RString& error) {
    const char* const kRequired[][2] = {{"uid", "Not a preset in preset file (no uid)."},
                                        {"name", "Not a preset in preset file (no name)."},
                                        {"type", "Not a preset in preset file (no type)."}};
    // Checked in table order, so the first missing field determines the message; a null node or a
    // non-object reports the missing uid.
    for (const auto& required : kRequired) {
        if (!node || node->kind != kWFJObject || !IsString(node->Member(required[0]))) {
            error = required[1];
            return nullptr;
        }
    }
    // Text that parses to 0 makes the constructor assign a new RUID.
    WFPreset* preset = new WFPreset(nullptr, strtoll(node->Member("uid")->payload.text, nullptr, 10));
    if (!ReadPreset(*preset, *node, error)) {
        delete preset;
        return nullptr;
    }
    return preset;
}

bool WFPresetStore::LoadString(const char* text, int, Tab<WFPreset*>& presets, double& version,
                               RString& error) {
    const char* cursor = text ? text : "";
    WFJSONNode* top = WFJSONdecodeInt(cursor, error);
    // A message left in error by the caller would count as a decoding failure here, hence the rule
    // that it is empty on entry.
    const bool decoded = top && error.Length() == 0;
    bool loaded = false;
    if (!decoded) {
        error = "Couldn't decode the JSON data";
    } else if (top->kind != kWFJObject) {
        error = "JSON data isn't an associative list (JSON 'object')";
    } else if (!IsString(top->Member("QuorvistaPresetType"))) {
        error = "Not a Quorvista preset file";
    } else if (!top->Member("Presets") || top->Member("Presets")->kind != kWFJArray) {
        error = "No preset list in file";
    } else {
        const WFJSONNode* fileVersion = top->Member("PresetVersion");
        // Without a numeric version the caller's value stands and is the one tested: 1.0 is
        // refused, 1.125 is accepted.
        if (fileVersion && fileVersion->kind == kWFJNumber) version = fileVersion->payload.number;
        if (version < kWFOldestPresetVersion) {
            error.SPrintf("Preset file version %g is older than %g and can't be read.", version,
                          kWFOldestPresetVersion);
            version = 0;
        } else {
            const WFJList& elements = *top->Member("Presets")->List();
            // Unreadable presets are skipped, so a load can succeed with fewer presets than the
            // file lists.
            for (int i = 0; i < elements.Count(); ++i)
                if (WFPreset* preset = JSONTreeToPreset(elements.nodes[i], error)) presets.Append(preset);
            loaded = true;
        }
    }
    delete top;
    return loaded;
}

int WFPresetStore::LoadString(const char* text, int mode, WFPreset* parent, double& version, RString& error) {
    Tab<WFPreset*> presets;
    if (!LoadString(text, mode, presets, version, error)) {
        for (int i = 0; i < presets.count; ++i) delete presets[i];
        return 0;
    }
    // Starts only after parsing succeeded. It runs from the last child down so that remaining
    // indexes stay valid, and it empties the parent before adding, because a uid still in the
    // index would make the loaded preset receive a new one.
    for (int i = parent->children.count - 1; i >= 0; --i) parent->RemoveChild(i);
    for (int i = 0; i < presets.count; ++i) parent->AddChild(presets[i]);
    return 1;
}
