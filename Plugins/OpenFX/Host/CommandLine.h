// The ofxhost program's verbs:
//   ofxhost describe BUNDLE [--plugin ID|INDEX]
//   ofxhost grid FILE [WIDTH HEIGHT]
//   ofxhost render BUNDLE --in FILE --out FILE [--plugin ID|INDEX] [--frame N] [--set name=value]...
//                  [--edit name=value]... [--threads N] [--render-scale S] [--pixel-aspect A]
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ofxhost {

// Runs one command (args without the program name) and returns the exit status: 0 on success, 1 with
// one line "ofxhost: ..." on err for bad input, a failed action or an error message the plug-in posted
// (a render then writes no image), 2 with the usage for a malformed command. Messages the plug-in posts
// go to err as they arrive.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The describe verb's report of a bundle's plug-ins (those that failed with their error), contexts,
// clips and parameters; only the plug-in of that index when index is not negative.
void DescribeBundle(const class Bundle& bundle, std::ostream& out, int index = -1);

}  // namespace ofxhost
