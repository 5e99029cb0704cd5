/*
 * Turns the words of a command line into one action, describing a bundle, writing a sample grid or
 * rendering a frame, and its outcome into an exit status. RunCommandLine picks the verb; a render
 * is first parsed whole into a RenderCommand, so a malformed option is answered before an image or
 * bundle is opened. The render then goes in a fixed order: input image, plug-in, instance, source,
 * parameter values, frame, and the output file last, so a failure before that leaves the file
 * unwritten. Helpers hand problems back as text, which reaches the user through fail or usage.
 */
#include "Plugins/OpenFX/Host/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/ImageFile.h"
#include "Plugins/OpenFX/Host/Instance.h"
#include "Plugins/OpenFX/Host/SampleGrid.h"
#include "Plugins/OpenFX/Host/ThreadPool.h"

namespace ofxhost {
namespace {

const char* const kUsage =
    "usage: ofxhost describe BUNDLE [--plugin ID|INDEX]\n"
    "       ofxhost grid FILE [WIDTH HEIGHT]\n"
    "       ofxhost render BUNDLE --in FILE --out FILE [--plugin ID|INDEX] [--frame N] [--set "
    "name=value]...\n"
    "                      [--edit name=value]... [--threads N] [--render-scale S] [--pixel-aspect A]\n"
    "--plugin picks a plug-in of the bundle by identifier or by its 0-based index (describe lists all,\n"
    "render takes the first usable one without it).\n"
    "Images: .png (8/16 bit), .tif/.tiff (8/16 bit, float), .exr (half, float); the output keeps the "
    "input's\n"
    "depth and channels. --set gives a parameter its value before the render, --edit changes it as a user\n"
    "edit would; 2D values are x,y, choices an option label or index, booleans 0 or 1. --render-scale "
    "renders\n"
    "a proxy: the source is resampled to that scale and so is the output. grid writes a sample grid image\n"
    "(1920x1080 unless given) to look at a lens warp with.\n";

struct RenderCommand {
    std::string bundle, in, out, plugin;
    double frame = 0.0;
    std::vector<std::pair<std::string, std::string>> sets;  // name, value, in command-line order
    // Runs parallel to sets: entry i tells whether sets[i] came from --edit. One shared list keeps
    // --set and --edit in the order given relative to each other, so both vectors must grow
    // together.
    std::vector<bool> isEdit;
    unsigned threads = 0;
    double renderScale = 1.0;
    double pixelAspect = 1.0;
};

bool parseSide(const std::string& text, int* side) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // *end catches trailing text, so "12px" is refused, and errno catches numbers too large for
    // long. The range is tested before the cast because long can hold values that int cannot. side
    // is left as it was on failure.
    if (text.empty() || errno || *end || value < 1 || value > kMaxImageSide) return false;
    *side = int(value);
    return true;
}

// Accepts a text only when all of it is one finite number. strtod also reads "inf" and "nan",
// which isfinite refuses, and gives 0 without an error for an empty text, which needs its own
// test. The value is stored even on failure, so callers must check the result before using it.
bool parseDouble(const std::string& text, double* value) {
    errno = 0;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && !errno && !*end && std::isfinite(*value);
}

// One "ofxhost: ..." line; returns the exit status for failures.
int fail(std::ostream& err, const std::string& message) {
    err << "ofxhost: " << message << "\n";
    return 1;
}

int usage(std::ostream& err, const std::string& message) {
    err << "ofxhost: " << message << "\n" << kUsage;
    return 2;
}

// Parses the render options; an empty result means success, otherwise the usage problem.
std::string parseRender(const std::vector<std::string>& args, RenderCommand* c) {
    // rfind from position 0 tests only the start of the text, so an option where the bundle
    // belongs, as in "render --in a.png", is refused here.
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) return "render needs a bundle";
    c->bundle = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Options come in pairs, so one in last place is reported as lacking a value before its
        // name is looked at, even when the name is unknown. The value is taken as it stands and
        // may begin with dashes: "--frame -3" works.
        if (i + 1 >= args.size()) return "option " + option + " needs a value";
        const std::string& value = args[++i];
        if (option == "--in") {
            c->in = value;
        } else if (option == "--plugin") {
            c->plugin = value;
        } else if (option == "--out") {
            c->out = value;
        } else if (option == "--frame") {
            if (!parseDouble(value, &c->frame)) return "bad frame '" + value + "'";
        } else if (option == "--set" || option == "--edit") {
            // The first '=' splits, so a value may hold more of them: "a=b=c" gives a the value
            // "b=c". Only --edit may come without one; substr(0, npos) then takes the whole text
            // as the name, and the value is empty.
            const size_t eq = value.find('=');
            if (eq == 0 || (eq == std::string::npos && option == "--set"))
                return "expected name=value after " + option + ", got '" + value + "'";
            c->sets.emplace_back(value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1));
            c->isEdit.push_back(option == "--edit");
        } else if (option == "--threads") {
            double n;
            // The number is read as a double and floor then keeps whole ones only: 2.5 is refused,
            // while 4.0 and 1e2 pass as 4 and 100. These limits also make the cast to unsigned
            // exact.
            if (!parseDouble(value, &n) || n < 1 || n > 1024 || n != std::floor(n))
                return "bad thread count '" + value + "' (1 to 1024)";
            c->threads = unsigned(n);
        } else if (option == "--render-scale") {
            if (!parseDouble(value, &c->renderScale) || c->renderScale <= 0 || c->renderScale > 1)
                return "bad render scale '" + value + "' (above 0, at most 1)";
        } else if (option == "--pixel-aspect") {
            if (!parseDouble(value, &c->pixelAspect) || c->pixelAspect <= 0 || c->pixelAspect > 100)
                return "bad pixel aspect '" + value + "' (above 0, at most 100)";
        } else {
            return "unknown option '" + option + "'";
        }
    }
    // Checked after the loop since options come in any order. A repeated option overwrites the
    // earlier value, except --set and --edit, which add up; an empty file name counts as missing.
    if (c->in.empty() || c->out.empty()) return "render needs --in FILE and --out FILE";
    return "";
}

// The echo holds a reference to err, so the stream must live as long as the log can still post, or
// the echo must be removed first. Messages of type OfxMessageLog are not printed.
void echoMessages(MessageLog& log, std::ostream& err) {
    log.setEcho([&err](const Message& m) {
        if (m.type != "OfxMessageLog")
            err << "ofxhost: plug-in message (" << m.type << "): " << m.text << "\n";
    });
}

// Echoes messages posted with no handle for as long as it lives.
class GlobalEcho {
  public:
    explicit GlobalEcho(std::ostream& err) { echoMessages(GlobalLog(), err); }
    // The echo refers to a stream that belongs to the caller, so it has to come off before that
    // stream can go away.
    ~GlobalEcho() { GlobalLog().setEcho(nullptr); }
    // A copy would remove the echo when it is destroyed, while the other object still counts on
    // it.
    GlobalEcho(const GlobalEcho&) = delete;
    GlobalEcho& operator=(const GlobalEcho&) = delete;
};

// A text set with --set reaches the plug-in with no change notice, so a file it names (a scene, say) is
// not read: the note names --edit, which loads it as a user's edit would.
void noteSetText(const Instance& instance, const std::string& name, const std::string& value,
                 std::ostream& err) {
    const Param* param = instance.param(name);
    // Speaks up only for an existing string parameter given some text; other kinds, and clearing a
    // text, pass silently.
    if (!param || param->kind() != ParamKind::String || value.empty()) return;
    err << "ofxhost: note: --set gives " << name
        << " its value without telling the plug-in, so a file it names "
        << "(a scene, say) is not read; --edit " << name << "=" << value << " changes it as a user would\n";
}

// The plug-in the command names (the first usable one for an empty name), from a bundle it opens.
std::shared_ptr<Plugin> selectPlugin(const std::string& path, const std::string& name,
                                     std::unique_ptr<Bundle>* bundle, std::string* error) {
    *bundle = Bundle::Open(path, error);
    // When the bundle did not open, error already holds the reason and select is not tried.
    return *bundle ? (*bundle)->select(name, error) : nullptr;
}

// describe BUNDLE [--plugin ID|INDEX]: fails after the report when the plug-in, or every plug-in,
// cannot be used.
int describe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const bool named = args.size() == 4 && args[2] == "--plugin";
    if (args.size() != 2 && !named)
        return usage(err, "describe takes one bundle and optionally --plugin ID|INDEX");
    std::string error;
    std::unique_ptr<Bundle> bundle = Bundle::Open(args[1], &error);
    if (!bundle) return fail(err, error);
    // -1 has two meanings: for DescribeBundle it asks for every plug-in, while from indexOf it
    // says that nothing matched. Hence named is tested along with it below.
    const int index = named ? bundle->indexOf(args[3]) : -1;
    if (named && index < 0) {
        // Called only for its message, since indexOf gives a number and no reason.
        bundle->select(args[3], &error);
        return fail(err, error);
    }
    DescribeBundle(*bundle, out, index);
    // indexOf also finds plug-ins that failed, so a named one can be reported with its error above
    // and still end in status 1 here.
    if (!bundle->select(named ? args[3] : "", &error)) return fail(err, error);
    return 0;
}

int render(const RenderCommand& c, std::ostream& out, std::ostream& err) {
    std::string error;
    FileFormat format;
    // Only the answer counts here, not the format: an output name that cannot be written is
    // refused before time is spent on loading and rendering.
    if (!FileFormatOf(c.out, &format))
        return fail(err, "'" + c.out + "': unknown image type (use .png, .tif, .tiff or .exr)");
    HostImage source;
    if (!ReadImageFile(c.in, &source, &error)) return fail(err, error);
    const GlobalEcho echo(err);  // outlives the bundle
    // Locals are destroyed in reverse order: the instance, then the plug-in, the bundle and last
    // the echo. Messages posted with no handle during the unload action thus still reach err.
    std::unique_ptr<Bundle> bundle;
    std::shared_ptr<Plugin> plugin = selectPlugin(c.bundle, c.plugin, &bundle, &error);
    if (!plugin) return fail(err, error);
    echoMessages(plugin->log(), err);
    // Marks where both logs stand once the plug-in is described, so the error count after the
    // render starts from here and errors posted while describing do not spoil the result.
    const size_t pluginMessages = plugin->log().messageCount(), globalMessages = GlobalLog().messageCount();
    const std::vector<std::string> contexts = plugin->contexts();
    // The filter context is preferred, otherwise the first one described. front() relies on
    // loadAndDescribe refusing a plug-in with no described context.
    const std::string context = plugin->contextDescriptor(kOfxImageEffectContextFilter)
                                    ? kOfxImageEffectContextFilter
                                    : contexts.front();
    // The project takes the size of the source in canonical units, where x is scaled by the pixel
    // aspect: a source of 960 by 1080 pixels with --pixel-aspect 2 makes a project of 1920 by
    // 1080.
    std::unique_ptr<Instance> instance =
        plugin->createInstance(context, &error, {source.width * c.pixelAspect, double(source.height)});
    if (!instance) return fail(err, error);
    echoMessages(instance->log(), err);
    // An instance the plug-in refused still comes back non-null, with the reason in error, so its
    // status needs a test of its own.
    if (instance->createStatus() != kOfxStatOK) return fail(err, error);
    // Time and source are in place before the parameters, because an edit tells the plug-in about
    // the change and it may look at both in answer.
    instance->setCurrentTime(c.frame);
    instance->connectSource(source, c.pixelAspect);
    // Applied in command-line order: a later value for the same name wins, an edit sees the values
    // set before it, and the first failure ends the command.
    for (size_t i = 0; i < c.sets.size(); ++i) {
        const bool ok = c.isEdit[i]
                            ? instance->editFromText(c.sets[i].first, c.sets[i].second, c.frame, &error)
                            : instance->setFromText(c.sets[i].first, c.sets[i].second, &error);
        if (!ok) return fail(err, error);
        if (!c.isEdit[i]) noteSetText(*instance, c.sets[i].first, c.sets[i].second, err);
    }
    // 0 means that --threads was not given, as the parser takes nothing below 1; the shared pool
    // then keeps its size.
    if (c.threads) ThreadPool::Global().resize(c.threads);
    RenderOptions options;
    options.time = c.frame;
    options.renderScale = c.renderScale;
    const RenderResult result = instance->render(options);
    if (!result.ok) return fail(err, result.error);
    if (result.imagesNotReleased)
        err << "ofxhost: warning: the plug-in did not release " << result.imagesNotReleased << " image(s)\n";
    // A render can succeed and still be refused here, when the plug-in posted errors along the
    // way. The instance's log is counted whole, the other two from the marks taken earlier.
    const int errors = instance->log().errorCount() + plugin->log().errorCount(pluginMessages) +
                       GlobalLog().errorCount(globalMessages);
    if (errors)
        return fail(err, "the plug-in reported " + std::to_string(errors) + " error(s); '" + c.out +
                             "' was not written");
    if (!WriteImageFile(c.out, result.output, &error)) return fail(err, error);
    out << "wrote " << c.out << " (" << result.output.width << "x" << result.output.height << ")\n";
    return 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) return usage(err, "no command given");
        if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
            out << kUsage;
            return 0;
        }
        if (args[0] == "describe") return describe(args, out, err);
        if (args[0] == "grid") {
            int width = 1920, height = 1080;
            // Width and height go together, so three words are refused. The sides are parsed only
            // when there are four words; otherwise the defaults stand.
            if ((args.size() != 2 && args.size() != 4) ||
                (args.size() == 4 && !(parseSide(args[2], &width) && parseSide(args[3], &height))))
                return usage(err, "grid takes a file and optionally a width and height from 1 to 65536");
            HostImage grid;
            std::string error;
            // The || stops at the first failure, so error belongs to the step that failed and no
            // file is written for a grid that could not be made.
            if (!MakeSampleGrid(width, height, 64, &grid, &error) || !WriteImageFile(args[1], grid, &error))
                return fail(err, error);
            out << "wrote " << args[1] << " (" << width << "x" << height << ")\n";
            return 0;
        }
        if (args[0] == "render") {
            RenderCommand command;
            const std::string problem = parseRender(args, &command);
            if (!problem.empty()) return usage(err, problem);
            return render(command, out, err);
        }
        return usage(err, "unknown command '" + args[0] + "'");
    } catch (const std::bad_alloc&) {
        // Has to be caught ahead of std::exception, its base class, or this branch would not be
        // reached.
        return fail(err, "out of memory");
    } catch (const std::exception& e) {
        return fail(err, e.what());
    }
}

}  // namespace ofxhost
