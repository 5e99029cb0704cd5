#pragma once
// The application log "Quorvista.log" in the logs folder. Lines carry the local time and
// "[INFO] " or "[ERROR] "; consecutive identical reports are written once and counted; lines are
// flushed by a background thread two seconds after the first unflushed one, errors at once.
// Any thread may report.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Mave/Base/RString.h"

class Loggia {
  public:
    enum Severity : int { kInformation = 0, kError = 1 };  // other values are written as information

    // Opens the log for appending (creating it) and starts the flush thread. Raises
    // std::runtime_error "Failed to open log file: " + path when the file cannot be opened, and
    // std::system_error "thread constructor failed" when the thread cannot start.
    Loggia();
    Loggia(const Loggia&) = delete;
    Loggia& operator=(const Loggia&) = delete;
    ~Loggia();

    // The log path: home_app_dir_logs joined with "Quorvista.log".
    static std::string FILENAME();

    // Stops the flush thread, writes any pending repeat note, flushes and closes the file.
    void Shutdown();

    // Writes text as one line of the severity, unless it repeats the last line; an empty text
    // writes nothing. This system has no application window to forward reports to.
    void ReportLogged(const RString& text, Severity severity);
    // The same with information severity, never forwarded.
    void ReportUnforwarded(const RString& text);
    void ReportUnforwarded(const char* text);  // null is an empty text
    // An error line, on disk before the call returns.
    void ReportError(const char* text);

  private:
    void LogMessageLocked(const RString& text, int severity);
    void WriteRepeatNoteLocked();
    void FlushLocked();
    void Thread();

    std::ofstream out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool pending_ = false;
    int linesWritten_ = 0;
    int linesAtFlush_ = 0;
    RString last_;
    int repeats_ = 0;
    std::atomic<bool> stop_{false};
};

// The one log of the process; null until the core's start-up creates it.
extern std::unique_ptr<Loggia> loggia;

// The log; raises std::logic_error "Global Loggia not initialised" when there is none.
Loggia& GlobalLoggia();
