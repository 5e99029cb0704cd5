#pragma once
// Usage records: a record name, an optional type and named values, appended as a block of text lines to a
// record file. At process exit the counts of the tool-usage file that external tools keep in the logs folder
// ("mcp_tool_usage.txt", guarded by the lock file "mcp_tool_usage.lock") move into the record file as an
// "MCPUsage" record, followed by a closing "Shutdown" record. Only an open record file is written: the
// process-wide analytics opens none, so its records are dropped and its exit does nothing. Records may be
// added from any thread; a lock keeps each whole and in order of arrival.

#include <cstdint>
#include <ctime>

#include "Mave/Base/RString.h"
#include "Mave/Main/prefs/Lytic.h"
#include "Rin/CriticalSection.h"

class AnaLytics {
  public:
    // No record file: every operation is inert.
    AnaLytics();
    // Writes records to fd, which it owns from now on, under the session id; the session starts now.
    AnaLytics(int fd, uint64_t session);
    AnaLytics(const AnaLytics&) = delete;
    AnaLytics& operator=(const AnaLytics&) = delete;
    // The exit-time update (its errors are logged, the process goes on), then the lock is released.
    ~AnaLytics();

    // Appends the record with one write when the record file is open; otherwise nothing. type may be null.
    void AddRecord(const char* name, const Lytic& fields, const char* type);

    // The exit-time update when the record file is open: the tool-usage counts become an "MCPUsage" record
    // and the file is emptied, the "Shutdown" record gives the session's minutes and the solve count, and
    // the record file is closed. Raises std::system_error when the lock file cannot be opened or locked
    // (no record is then written) and the file-system error when the logs folder cannot be made.
    void Shutdown();

    // The record text: the name, ": " and the local time now ("%Y-%m-%dT%H:%M:%S%z"); "Type: " and the type
    // when given; "SessionID: " and the id in lower-case hexadecimal; "key: value" per field; an empty line.
    static RString FormatRecord(const char* name, const Lytic& fields, const char* type, uint64_t session,
                                time_t now);

    int fd = -1;
    CRITICAL_SECTION lock;
    uint64_t sessionId = 0;
    int64_t sessionStart = 0;  // performance-counter reading at the session's start
};

// The process-wide usage records; no record file is ever opened.
extern AnaLytics analytics;
