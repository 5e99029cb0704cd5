/*
 * Writes the application log through one stream guarded by one mutex, shared by reporting threads
 * and a background flush thread. A report either writes a line or raises a repeat count, then sets
 * pending_ and wakes the thread, which waits out the delay and flushes. Methods ending in Locked
 * expect the caller to hold mutex_. Shutdown stops the thread before it closes the file.
 */
#include "Mave/Main/log/Loggia.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Mave/Base/Folders.h"

std::unique_ptr<Loggia> loggia;

namespace {

constexpr auto kFlushDelay = std::chrono::seconds(2);

bool SameText(const RString& a, const RString& b) {
    return a.Length() == b.Length() && memcmp(a.Text(), b.Text(), a.Length()) == 0;
}

}  // namespace

std::string Loggia::FILENAME() {
    return (std::filesystem::path(home_app_dir_logs ? home_app_dir_logs : "") / "Quorvista.log").string();
}

Loggia::Loggia() {
    const std::string path = FILENAME();
    // Without a logs folder the path would fall in the working directory.
    if (home_app_dir_logs) out_.open(path, std::ios::out | std::ios::app);
    if (!out_.is_open()) throw std::runtime_error("Failed to open log file: " + path);
    try {
        // Started in the body, when all members are initialised, because Thread reads stop_ and
        // pending_ at once.
        thread_ = std::thread(&Loggia::Thread, this);
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

Loggia::~Loggia() { Shutdown(); }

void Loggia::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the thread cannot miss the wake-up between testing its
        // condition and going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // The mutex must be free here, since the thread needs it to finish. The joinable test allows a
    // second call, such as the destructor's after an explicit Shutdown.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (out_.is_open()) {
        FlushLocked();
        out_.close();
    }
}

void Loggia::ReportLogged(const RString& text, Severity severity) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (last_.Length() > 0) {
        // Severity is not compared, so the same text reported as an error still counts as a
        // repeat. Reports A, A, A, B give A, "(repeated 2 more times)", B.
        if (SameText(text, last_)) {
            ++repeats_;
            // No line is written yet, but the flush thread must wake to write the repeat note.
            pending_ = true;
            wake_.notify_all();
            return;
        }
        WriteRepeatNoteLocked();
    }
    last_ = text;
    repeats_ = 0;
    LogMessageLocked(text, severity);
}

void Loggia::ReportUnforwarded(const RString& text) { ReportLogged(text, kInformation); }

void Loggia::ReportUnforwarded(const char* text) { ReportUnforwarded(RString(text)); }

void Loggia::ReportError(const char* text) {
    ReportLogged(RString(text), kError);
    // Locked only after ReportLogged has returned, because that call takes the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
}

void Loggia::LogMessageLocked(const RString& text, int severity) {
    // The empty-text test also protects the Char(Length() - 1) call below. After Shutdown the
    // stream is closed and reports are dropped.
    if (!out_.is_open() || !out_.good() || text.Length() == 0) return;
    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S ", &local);
    out_ << stamp << (severity == kError ? "[ERROR] " : "[INFO] ");
    out_.write(text.Text(), text.Length());
    if (text.Char(text.Length() - 1) != '\n') out_ << '\n';
    ++linesWritten_;
    pending_ = true;
    wake_.notify_all();
}

void Loggia::WriteRepeatNoteLocked() {
    if (repeats_ == 0) return;
    RString note;
    note.SPrintf("(repeated %d more times)\n", repeats_);
    LogMessageLocked(note, kInformation);
    repeats_ = 0;
}

void Loggia::FlushLocked() {
    // Comes before the line-count comparison so that the note is counted and flushed with the
    // rest.
    if (last_.Length() > 0) WriteRepeatNoteLocked();
    if (linesWritten_ != linesAtFlush_) {
        if (out_.good()) out_.flush();
        // A repetition after a flush is written again in full.
        last_.Clear();
        repeats_ = 0;
        linesAtFlush_ = linesWritten_;
    }
    pending_ = false;
}

void Loggia::Thread() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // Waiting releases the mutex, so reports can proceed; testing pending_ also catches a
        // report made before the wait began.
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (stop_) break;
        // Reports during the delay do not shorten it.
        wake_.wait_until(lock, std::chrono::steady_clock::now() + kFlushDelay,
                         [this] { return stop_.load(); });
        FlushLocked();
    }
    // Covers a stop during the wait or the delay, when lines or a repeat count may still be
    // unflushed.
    FlushLocked();
}

Loggia& GlobalLoggia() {
    // The pointer is read without a lock, so the log must be created before other threads report
    // and outlive their use of the reference.
    if (!loggia) throw std::logic_error("Global Loggia not initialised");
    return *loggia;
}
