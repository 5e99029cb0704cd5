/*
 * Appends usage records as text to a descriptor it owns and, at the end, folds in the counts found
 * in a separate usage file. The value of fd steers everything: while it is -1, AddRecord and
 * Shutdown return at once. Shutdown holds the file lock while it reads, records and empties the
 * usage file, then writes the closing record and sets fd to -1, so the destructor's own call does
 * nothing after an explicit one.
 */
#include "Mave/Main/prefs/AnaLytics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/solver/Crank.h"
#include "Rin/Clock.h"

AnaLytics analytics;

namespace {

constexpr const char* kUsageFile = "mcp_tool_usage.txt";
constexpr const char* kLockFile = "mcp_tool_usage.lock";
constexpr const char* kWhite = " \t\n\v\f\r";
// The largest 32-bit signed value, which keeps the cast to int in ReadUsage in range.
constexpr unsigned long long kMaxCount = 2147483647ULL;

int64_t Counter() {
    _LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Seconds per counter tick, taken once.
double Rate() {
    static const double rate = [] {
        _LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1.0 / static_cast<double>(frequency.QuadPart);
    }();
    return rate;
}

void Report(const std::string& text) {
    // Without a log the message is dropped.
    if (loggia) loggia->ReportUnforwarded(text.c_str());
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(kWhite);
    // Text made only of white space ends here, so the search for the last character below always
    // finds one.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(kWhite) - first + 1);
}

// An optional '+' and one or more decimal digits that fit 64 bits.
bool ParseCount(const std::string& text, unsigned long long& value) {
    size_t i = text.size() > 0 && text[0] == '+' ? 1 : 0;
    // Rejects both empty text and a lone '+'.
    if (i == text.size()) return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, so value cannot wrap. For 18446744073709551615 the last step
        // compares 1844674407370955161 with the same limit and passes; with a final 6 the limit
        // drops to 1844674407370955160 and the text is refused.
        if (value > (~0ULL - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Holds an exclusive advisory lock on the tool-usage lock file while it lives.
class MCPExclusiveFileLock {
  public:
    explicit MCPExclusiveFileLock(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd_ == -1)
            throw std::system_error(errno, std::generic_category(), "log_mcp_usage: cannot open lock file");
        // A signal can interrupt the wait, which is then simply resumed; other errors are final.
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // errno is saved because close may change it. The descriptor is closed here since a
            // destructor does not run for an object whose constructor throws.
            const int error = errno;
            close(fd_);
            fd_ = -1;
            throw std::system_error(error, std::generic_category(), "log_mcp_usage: cannot lock file");
        }
    }
    MCPExclusiveFileLock(const MCPExclusiveFileLock&) = delete;
    MCPExclusiveFileLock& operator=(const MCPExclusiveFileLock&) = delete;
    ~MCPExclusiveFileLock() {
        if (fd_ == -1) return;
        flock(fd_, LOCK_UN);
        close(fd_);
    }

  private:
    int fd_ = -1;
};

// The valid lines of the tool-usage file as (tool, count) fields, in file order; problems are logged.
Lytic ReadUsage(const std::filesystem::path& usage) {
    Lytic counts;
    std::ifstream in(usage);
    if (!in) {
        std::error_code error;
        // A missing file is normal and passes silently; only one that exists but will not open is
        // logged. The error_code form keeps exists from throwing.
        if (std::filesystem::exists(usage, error)) Report("log_mcp_usage: cannot open " + usage.string());
        return counts;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) continue;
        const std::string where = std::to_string(number) + ": " + line;
        // Splitting at the last colon lets a tool name contain colons: "a:b: 12" gives the key
        // "a:b" and the count 12.
        const size_t colon = trimmed.rfind(':');
        if (colon == std::string::npos) {
            Report("log_mcp_usage: ignoring invalid usage data on line " + where);
            continue;
        }
        const std::string key = Trim(trimmed.substr(0, colon));
        unsigned long long count;
        if (!ParseCount(Trim(trimmed.substr(colon + 1)), count)) {
            Report("log_mcp_usage: invalid usage data on line " + where);
            Report("log_mcp_usage: ignoring invalid usage data on line " + where);
            continue;
        }
        // A count such as 3000000000 parses as 64 bits but exceeds kMaxCount, so it is dropped
        // here.
        if (key.empty() || count > kMaxCount) {
            Report("log_mcp_usage: ignoring invalid usage data on line " + where);
            continue;
        }
        counts.Add(key.c_str(), static_cast<int>(count));
    }
    // Reaching the end of the file does not set bad(), so this reports real read errors only; the
    // lines read before one are still returned.
    if (in.bad()) Report("log_mcp_usage: error while reading " + usage.string());
    return counts;
}

}  // namespace

// The lock is set up even without a record file, because the destructor deletes it in either case.
AnaLytics::AnaLytics() { InitializeCriticalSection(&lock); }

AnaLytics::AnaLytics(int recordFile, uint64_t session)
    : fd(recordFile), sessionId(session), sessionStart(Counter()) {
    InitializeCriticalSection(&lock);
}

AnaLytics::~AnaLytics() {
    // An exception leaving a destructor would end the process, so it is logged instead.
    try {
        Shutdown();
    } catch (const std::exception& e) {
        Report(e.what());
    }
    // Still open only if Shutdown threw before its own close.
    if (fd != -1) close(fd);
    DeleteCriticalSection(&lock);
}

RString AnaLytics::FormatRecord(const char* name, const Lytic& fields, const char* type, uint64_t session,
                                time_t now) {
    char stamp[64];
    tm local;
    // localtime_r fills the caller's buffer, which matters because AddRecord formats outside the
    // lock and several threads may be here at once.
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    RString text;
    const unsigned long long id = session;
    if (type)
        text.SPrintf("%s: %s\n%s: %s\nSessionID: %llx\n", name ? name : "", stamp, "Type", type, id);
    else
        text.SPrintf("%s: %s\nSessionID: %llx\n", name ? name : "", stamp, id);
    for (const auto& field : fields.fields)
        text.SPrintfMore("%s: %s\n", field.first.Text(), field.second.Text());
    text.SPrintfMore("\n");
    return text;
}

void AnaLytics::AddRecord(const char* name, const Lytic& fields, const char* type) {
    if (fd == -1) return;
    // Formatting comes before the lock to keep the locked stretch short. The time is therefore
    // taken before waiting, and stamps of competing threads can land slightly out of order.
    const RString text = FormatRecord(name, fields, type, sessionId, time(nullptr));
    EnterCriticalSection(&lock);
    const ssize_t written = write(fd, text.Text(), static_cast<size_t>(text.Length()));
    (void)written;  // record writes are not checked
    LeaveCriticalSection(&lock);
}

void AnaLytics::Shutdown() {
    if (fd == -1) return;
    const std::filesystem::path logs(home_app_dir_logs ? home_app_dir_logs : "");
    const std::filesystem::path usage = logs / kUsageFile, lockPath = logs / kLockFile;
    // With no logs folder set, both paths are bare file names, the parent is empty and there is no
    // directory to make.
    if (!lockPath.parent_path().empty()) std::filesystem::create_directories(lockPath.parent_path());
    {
        // The lock spans reading through emptying, so a count added by another process that takes
        // the same lock cannot fall between the two and be lost.
        MCPExclusiveFileLock held(lockPath.string());
        const Lytic counts = ReadUsage(usage);
        // A file without valid counts yields no record and is left as it is.
        if (!counts.fields.empty()) {
            AddRecord("MCPUsage", counts, nullptr);
            std::ofstream emptied(usage, std::ios::trunc);
        }
    }
    Lytic closing;
    // Ticks times seconds per tick, over 60: at 10 MHz, 900000000 ticks are 90 seconds, written as
    // 1.5.
    closing.Add("DurationMin", static_cast<double>(Counter() - sessionStart) * Rate() / 60, "%.1f");
    closing.Add("Solves", Crank::solver_id_counter);
    AddRecord("Shutdown", closing, nullptr);
    close(fd);
    fd = -1;
}
