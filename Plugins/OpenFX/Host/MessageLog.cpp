/*
 * Keeps a record of messages and actions that several threads may write and read. One mutex guards
 * both lists and the echo function, and readers get copies, so later additions do not disturb
 * them. Messages stay in order of arrival, which lets a caller note messageCount() and later count
 * the errors from there.
 */
#include "Plugins/OpenFX/Host/MessageLog.h"

#include "Plugins/OpenFX/Api/ofxMessage.h"

namespace ofxhost {

void MessageLog::addMessage(const Message& message) {
    std::function<void(const Message&)> echo;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        echo = echo_;
    }
    // Called on a copy and without the lock, so that the echo may use the log itself without a
    // deadlock.
    if (echo) echo(message);
}

void MessageLog::clearPersistent() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Message& m : messages_)
        if (m.persistent) m.cleared = true;
}

void MessageLog::addAction(const std::string& action, OfxStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back({action, status});
}

std::vector<Message> MessageLog::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

size_t MessageLog::messageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

int MessageLog::errorCount(size_t first) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    // A start at or past the end counts nothing and gives 0.
    for (size_t i = first; i < messages_.size(); ++i) {
        const Message& m = messages_[i];
        if ((m.type == kOfxMessageError || m.type == kOfxMessageFatal) && !m.cleared) ++count;
    }
    return count;
}

std::vector<ActionRecord> MessageLog::actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

void MessageLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    actions_.clear();
}

void MessageLog::setEcho(std::function<void(const Message&)> echo) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = std::move(echo);
}

MessageLog& GlobalLog() {
    // Created on first use; C++ makes this initialization safe when several threads arrive
    // together.
    static MessageLog log;
    return log;
}

}  // namespace ofxhost
