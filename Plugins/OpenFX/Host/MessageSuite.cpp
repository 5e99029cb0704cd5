/*
 * Takes the messages a plug-in posts, formats them and puts them in a log. The handle picks the
 * log, and the variadic entry points only wrap their arguments in a va_list for post(), which does
 * the checks. Version 1 of the table offers plain messages, version 2 adds persistent ones and
 * their clearing.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Host/Effect.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/MessageLog.h"

namespace ofxhost {
namespace {

// Error, warning and message are accepted in both forms; fatal, log and question only as plain
// messages.
bool knownType(const char* type, bool persistent) {
    for (const char* t : {kOfxMessageError, kOfxMessageWarning, kOfxMessageMessage})
        if (!std::strcmp(type, t)) return true;
    if (persistent) return false;
    for (const char* t : {kOfxMessageFatal, kOfxMessageLog, kOfxMessageQuestion})
        if (!std::strcmp(type, t)) return true;
    return false;
}

// The log of a handle: an effect's, the global one for null; null for anything else.
MessageLog* logOf(void* handle) {
    if (!handle) return &GlobalLog();
    Effect* effect = Effect::fromHandle(handle);
    return effect ? effect->log() : nullptr;
}

// Formats in two passes, the first only to measure. It runs on a copy because vsnprintf uses up
// the list it is given. For "%d" with 42 it returns 2, so the buffer gets 3 characters for the
// terminator, which the resize then drops. An empty result or a format error gives an empty
// string.
std::string format(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return "";
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, ap);
    text.resize(size_t(n));
    return text;
}

OfxStatus post(void* handle, const char* type, const char* id, const char* fmt, va_list ap, bool persistent) {
    return Guarded([&] {
        MessageLog* log = logOf(handle);
        if (!log) return kOfxStatErrBadHandle;
        // The type is checked for null before knownType, which passes it to strcmp. A refused
        // message is not logged.
        if (!type || !fmt || !knownType(type, persistent)) return kOfxStatErrValue;
        Message message;
        message.type = type;
        message.id = id ? id : "";
        message.text = format(fmt, ap);
        message.persistent = persistent;
        log->addMessage(message);
        // Nobody is asked: a question is logged and answered with yes at once.
        return std::strcmp(type, kOfxMessageQuestion) ? kOfxStatOK : kOfxStatReplyYes;
    });
}

OfxStatus message(void* handle, const char* type, const char* id, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const OfxStatus status = post(handle, type, id, fmt, ap, false);
    va_end(ap);
    return status;
}

OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const OfxStatus status = post(handle, type, id, fmt, ap, true);
    va_end(ap);
    return status;
}

OfxStatus clearPersistentMessage(void* handle) {
    return Guarded([&] {
        MessageLog* log = logOf(handle);
        if (!log) return kOfxStatErrBadHandle;
        log->clearPersistent();
        return kOfxStatOK;
    });
}

const OfxMessageSuiteV1 kSuiteV1 = {message};
const OfxMessageSuiteV2 kSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};

}  // namespace

// Returns null for versions other than 1 and 2.
const void* MessageSuite(int version) {
    if (version == 1) return &kSuiteV1;
    return version == 2 ? &kSuiteV2 : nullptr;
}

}  // namespace ofxhost
