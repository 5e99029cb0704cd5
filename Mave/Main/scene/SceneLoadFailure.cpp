/*
 * Turns the record of a failed scene load into one sentence for the user. SceneLoadFailureText
 * puts the path before the phrase that Reason picks by failure kind, and phrases that start with a
 * capital go through Lowered because they follow a colon. NonRegularFileKind works apart from
 * these two and classifies a path by its stat mode.
 */
#include "Mave/Main/scene/SceneLoadFailure.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// text with its first letter in lower case, to follow a colon.
std::string Lowered(std::string text) {
    // The cast comes first because tolower is undefined for a negative char other than EOF.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string Reason(const SceneLoadFailure& failure) {
    using Kind = SceneLoadFailure::Kind;
    switch (failure.kind) {
        case Kind::None:
            return "no failure";
        case Kind::NotOpened:
            // With no error number, strerror would describe success, so this case has its own
            // phrase.
            if (failure.openError == 0) return "it could not be opened";
            return failure.openError == ENOENT ? "no such file" : Lowered(std::strerror(failure.openError));
        case Kind::NotRegular:
            return Lowered(failure.fileKind ? failure.fileKind : "Is not a regular file");
        case Kind::NotScene:
            return "not a scene file";
        case Kind::FailedCheck:
            return "its compressed data failed their check";
        case Kind::Damaged: {
            // Byte 0 is a real position, so only a negative one drops the number. Position 120
            // with reader text "bad type" gives "damaged at byte 120 (bad type)".
            std::string text = failure.position >= 0 ? "damaged at byte " + std::to_string(failure.position)
                                                     : std::string("damaged");
            if (!failure.readerText.empty()) text += " (" + failure.readerText + ")";
            return text;
        }
        case Kind::OutOfMemory:
            return "out of memory";
    }
    return std::string();
}

}  // namespace

const char* NonRegularFileKind(const char* path) {
    struct stat status;
    // stat follows symbolic links, so a link to a folder counts as a directory and a dangling link
    // gives null.
    if (stat(path, &status) != 0 || S_ISREG(status.st_mode)) return nullptr;
    if (S_ISDIR(status.st_mode)) return "Is a directory";
    if (S_ISFIFO(status.st_mode)) return "Is a FIFO";
    if (S_ISCHR(status.st_mode)) return "Is a character device";
    if (S_ISBLK(status.st_mode)) return "Is a block device";
    if (S_ISSOCK(status.st_mode)) return "Is a socket";
    return "Is not a regular file";
}

std::string SceneLoadFailureText(const std::string& path, const SceneLoadFailure& failure) {
    return "could not load the scene " + path + ": " + Reason(failure);
}
