// What the host records for tests and the command line: messages the plug-in posts, the actions it was
// sent with their answers, and the undo blocks it opened.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxCore.h"

namespace ofxhost {

struct Message {
    std::string type;  // kOfxMessageError, ...
    std::string id;
    std::string text;  // formatted
    bool persistent = false;
    bool cleared = false;  // a persistent message the plug-in has cleared since
};

struct ActionRecord {
    std::string action;
    OfxStatus status = kOfxStatOK;
};

struct EditBlock {
    std::string name;
    std::vector<std::string> params;  // changed inside the block, in order of first change
    bool closed = false;
    bool undone = false;
};

// Safe from several threads.
class MessageLog {
  public:
    void addMessage(const Message& message);
    void clearPersistent();  // marks the persistent messages cleared; they stay in the record
    void addAction(const std::string& action, OfxStatus status);

    std::vector<Message> messages() const;
    size_t messageCount() const;
    // Error and fatal messages from the first'th message on, but for persistent ones cleared since.
    int errorCount(size_t first = 0) const;
    std::vector<ActionRecord> actions() const;
    void clear();

    // Called for every message as it arrives (for the command line's output); may be empty.
    void setEcho(std::function<void(const Message&)> echo);

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<ActionRecord> actions_;
    std::function<void(const Message&)> echo_;
};

// Where messages posted with a null handle go.
MessageLog& GlobalLog();

}  // namespace ofxhost
