#pragma once
// Declarative description of one effect parameter. An effect lists its parameters once as ParamSpecs;
// OfxAdapter::describeParams turns the list into host parameters and OfxAdapter::setGroupSecret shows and
// hides groups of a live instance by the same list. Plain values; all strings owned.

#include <string>
#include <vector>

namespace OfxAdapter {

// The host parameter type each kind defines.
enum class ParamKind : int {
    Group = 0,
    Double = 1,
    Double2D = 2,
    Int = 3,
    Int2D = 4,
    Boolean = 5,
    Choice = 6,
    String = 7,
    PushButton = 8,
};

struct ChoiceOption {
    std::string name;   // stays in the plug-in
    std::string label;  // the option text the host shows
};

struct Double2 {
    double x = 0;
    double y = 0;
};

struct ParamSpec {
    ParamKind kind = ParamKind::Group;
    std::string name;  // unique
    std::string label;
    std::string hint;    // empty: none
    std::string parent;  // enclosing group; empty: the page
    // Integer kinds truncate toward zero, Boolean is non-zero, Choice takes x as the option index.
    Double2 defaultValue;
    std::string defaultString;  // String kind
    double minimum = 0;         // both components of the 2D kinds
    double maximum = 0;
    bool hasDisplayRange = false;  // else the slider spans minimum to maximum
    double displayMinimum = 0;
    double displayMaximum = 0;
    int digits = 0;        // 0 or less: the host's default
    double increment = 0;  // 0 or less: the host's default
    bool animates = true;
    bool groupOpen = true;
    std::vector<ChoiceOption> options;
    int stringType = 0;  // OFX::StringTypeEnum; 0 single line
};

}  // namespace OfxAdapter
