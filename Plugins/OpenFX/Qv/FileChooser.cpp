/*
 * Answers a request for a file without showing a panel: it posts an error through the effect and
 * returns nothing.
 */
#include "Plugins/OpenFX/Qv/FileChooser.h"

#include "Plugins/OpenFX/Support/ImageEffect.h"

namespace QvOfx {

std::optional<std::string> chooseFileToOpen(OFX::ImageEffect& effect, const OpenFileRequest&) {
    effect.sendMessage(OFX::eMessageError, "",
                       "The file chooser could not be shown. Type the path in instead.");
    return std::nullopt;
}

}  // namespace QvOfx
