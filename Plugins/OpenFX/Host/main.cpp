// ofxhost: loads an OpenFX bundle, describes it or renders an image file through it.
#include <iostream>

#include "Plugins/OpenFX/Host/CommandLine.h"

int main(int argc, char** argv) {
    return ofxhost::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
