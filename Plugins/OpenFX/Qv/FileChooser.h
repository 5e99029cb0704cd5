#pragma once
// Choosing a file to open for the effect's browse button. This build has no native open-file panel:
// the request is answered with a message to the host asking for the path to be typed in.

#include <optional>
#include <string>

namespace OFX {
class ImageEffect;
}

namespace QvOfx {

struct OpenFileRequest {
    std::string title;
    std::string typeName;
    std::string extension;
    std::string initialPath;
};

// Posts the error message "The file chooser could not be shown. Type the path in instead." (empty id)
// to the host and returns no path. Raises the support layer's missing-suite exception without a
// message suite.
std::optional<std::string> chooseFileToOpen(OFX::ImageEffect& effect, const OpenFileRequest& request);

}  // namespace QvOfx
