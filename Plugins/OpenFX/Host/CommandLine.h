// The ofxhost program's verbs:
//   ofxhost describe BUNDLE
//   ofxhost grid FILE [WIDTH HEIGHT]
//   ofxhost render BUNDLE --in FILE --out FILE [--frame N] [--set name=value]... [--edit name=value]...
//                  [--threads N] [--render-scale S] [--pixel-aspect A]
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ofxhost {

// Runs one command (args without the program name) and returns the exit status: 0 on success, 1 with
// one line "ofxhost: ..." on err for bad input or a failed action, 2 with the usage for a malformed
// command. Messages the plug-in posts go to err as they arrive.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The describe verb's report of a bundle's plug-ins, contexts, clips and parameters.
void DescribeBundle(const class Bundle& bundle, std::ostream& out);

}  // namespace ofxhost
