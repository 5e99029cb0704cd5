// The report of `ofxhost describe`: one block per plug-in, one line per clip and parameter.
#include <algorithm>
#include <cstring>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/CommandLine.h"
#include "Plugins/OpenFX/Host/ParamText.h"

namespace ofxhost {
namespace {

// Keeps a text of several lines on one report line: a line break becomes a backslash and an n, and
// quotes and backslashes get a backslash in front, so the end of the text can be told. Other
// control characters pass unchanged.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        if (c == '\n')
            q += "\\n";
        else
            q += c;
    }
    return q + "\"";
}

// The separator goes in front of each item but the first, so an empty list gives an empty text and
// a single item stands alone.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

std::string numbers(const PropertySet& p, const char* name) {
    std::vector<std::string> parts;
    // Defaults and limits have the same property names for integer and double parameters, so the
    // stored type decides which getter to use. An integer pair of 3 and 4 gives "3,4".
    if (p.type(name) == PropType::Int)
        for (int v : p.getInts(name)) parts.push_back(std::to_string(v));
    else
        for (double v : p.getDoubles(name)) parts.push_back(FormatNumber(v));
    return joined(parts, ",");
}

void describeParam(const Param& param, std::ostream& out) {
    const PropertySet& p = param.props();
    const ParamKind kind = param.kind();
    // Adding the length of the prefix to the pointer skips it: OfxParamTypeDouble2D prints as
    // Double2D. This holds only as long as the names from ParamTypeName begin with that prefix.
    out << "    param " << param.name() << ": kind=" << (ParamTypeName(kind) + std::strlen("OfxParamType"))
        << " label=" << quoted(p.getString(kOfxPropLabel));
    // String kinds are tested first because their default is read as text. A kind that is neither
    // a string nor has a value dimension prints no default.
    if (IsStringKind(kind))
        out << " default=" << quoted(p.getString(kOfxParamPropDefault));
    else if (ValueDimension(kind) > 0)
        out << " default=" << numbers(p, kOfxParamPropDefault);
    // A limit the parameter does not carry is left out, not shown as 0. The prefix is cut as
    // above, so OfxParamPropDisplayMin prints as DisplayMin.
    for (const char* range :
         {kOfxParamPropMin, kOfxParamPropMax, kOfxParamPropDisplayMin, kOfxParamPropDisplayMax})
        if (p.has(range)) out << " " << (range + std::strlen("OfxParamProp")) << "=" << numbers(p, range);
    if (p.has(kOfxParamPropDigits)) out << " digits=" << p.getInt(kOfxParamPropDigits);
    if (p.has(kOfxParamPropIncrement))
        out << " increment=" << FormatNumber(p.getDouble(kOfxParamPropIncrement));
    if (kind == ParamKind::Choice) {
        std::vector<std::string> options;
        // Each option is quoted before joining, so one label with a comma in it can be told from
        // two labels.
        for (const std::string& o : p.getStrings(kOfxParamPropChoiceOption)) options.push_back(quoted(o));
        out << " options=" << joined(options, ",");
    }
    if (kind == ParamKind::String) out << " mode=" << p.getString(kOfxParamPropStringMode);
    if (kind == ParamKind::Group) out << " open=" << p.getInt(kOfxParamPropGroupOpen);
    if (kind == ParamKind::Page) out << " children=" << joined(p.getStrings(kOfxParamPropPageChild), ",");
    if (ValueDimension(kind) > 0) out << " animates=" << p.getInt(kOfxParamPropAnimates);
    out << " parent=" << quoted(p.getString(kOfxParamPropParent))
        << " secret=" << p.getInt(kOfxParamPropSecret) << " enabled=" << p.getInt(kOfxParamPropEnabled)
        << " hint=" << quoted(p.getString(kOfxParamPropHint)) << "\n";
}

// Values are printed as stored. A clip on which the plug-in set nothing shows the defaults of
// Clip's constructor: empty components, optional=0, tiles=1, temporal=0 and mask=0.
void describeClip(const Clip& clip, std::ostream& out) {
    const PropertySet& p = clip.props();
    out << "    clip " << clip.name()
        << ": components=" << joined(p.getStrings(kOfxImageEffectPropSupportedComponents), ",")
        << " optional=" << p.getInt(kOfxImageClipPropOptional)
        << " tiles=" << p.getInt(kOfxImageEffectPropSupportsTiles)
        << " temporal=" << p.getInt(kOfxImageEffectPropTemporalClipAccess)
        << " mask=" << p.getInt(kOfxImageClipPropIsMask) << "\n";
}

// The fields for the whole plug-in come from the descriptor of the describe action; clips and
// parameters come from each context's own descriptor, since a plug-in may define different ones
// per context.
void describePlugin(const Plugin& plugin, std::ostream& out) {
    const PropertySet& d = plugin.descriptor().props();
    out << "plugin " << plugin.identifier() << "\n";
    out << "  index: " << plugin.index() << "\n";
    out << "  version: " << plugin.versionMajor() << "." << plugin.versionMinor() << "\n";
    out << "  label: " << quoted(d.getString(kOfxPropLabel)) << "\n";
    out << "  version label: " << quoted(d.getString(kOfxPropVersionLabel)) << "\n";
    out << "  grouping: " << quoted(d.getString(kOfxImageEffectPluginPropGrouping)) << "\n";
    out << "  description: " << quoted(d.getString(kOfxPropPluginDescription)) << "\n";
    out << "  pixel depths: " << joined(d.getStrings(kOfxImageEffectPropSupportedPixelDepths), ",") << "\n";
    out << "  render thread safety: " << d.getString(kOfxImageEffectPluginRenderThreadSafety) << "\n";
    out << "  tiles=" << d.getInt(kOfxImageEffectPropSupportsTiles)
        << " multi-resolution=" << d.getInt(kOfxImageEffectPropSupportsMultiResolution)
        << " temporal=" << d.getInt(kOfxImageEffectPropTemporalClipAccess)
        << " field-render-twice=" << d.getInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways)
        << " multiple-clip-PARs=" << d.getInt(kOfxImageEffectPropSupportsMultipleClipPARs) << "\n";
    out << "  contexts: " << joined(plugin.contexts(), ",") << "\n";
    for (const std::string& e : plugin.contextErrors()) out << "  context left out: " << e << "\n";
    for (const std::string& context : plugin.contexts()) {
        // Not checked for null, because contexts() lists only contexts that were described and so
        // have a descriptor.
        const Effect* effect = plugin.contextDescriptor(context);
        out << "  context " << context << "\n";
        for (const auto& clip : effect->clips()) describeClip(*clip, out);
        for (const auto& param : effect->params().params()) describeParam(*param, out);
    }
}

}  // namespace

// Usable and failed plug-ins sit in two lists, so the loop walks the numbers up to the highest in
// either and merges them back into the binary's order. With 0 and 3 usable and 1 failed it prints
// 0, 1, 3; number 2, in neither list, prints nothing.
void DescribeBundle(const Bundle& bundle, std::ostream& out, int index) {
    // Stays -1 when both lists are empty, and the loop then does not run.
    int last = -1;
    for (const auto& plugin : bundle.plugins()) last = std::max(last, plugin->index());
    for (const FailedPlugin& f : bundle.failed()) last = std::max(last, f.index);
    for (int i = 0; i <= last; ++i) {
        if (index >= 0 && i != index) continue;
        for (const auto& plugin : bundle.plugins())
            if (plugin->index() == i) describePlugin(*plugin, out);
        for (const FailedPlugin& f : bundle.failed())
            if (f.index == i)
                out << "plugin " << f.identifier << "\n  index: " << i << "\n  error: " << f.error << "\n";
    }
    // Skipped entries are plain texts with no number to compare with index, so they appear only in
    // the full report.
    if (index < 0)
        for (const std::string& s : bundle.skipped()) out << "skipped " << s << "\n";
}

}  // namespace ofxhost
