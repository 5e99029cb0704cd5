/*
 * Checks the text file of usage records: how a record is formatted, how tool counts move from a
 * usage file into the records at shutdown, and when nothing is written at all. Logs gives a test
 * its own folder and log, and reads the files back without their timestamps. A test writes the
 * usage file, opens the records, shuts them down and only then reads the results. The last test
 * covers the in-memory list that CondenseAnaLytics keeps.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/AnaLytics.h"
#include "Mave/Main/prefs/CondenseAnaLytics.h"
#include "Mave/Main/solver/Crank.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

using Lines = std::vector<std::string>;

Lines ReadLines(const std::string& path) {
    std::ifstream in(path);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch logs folder with a log, and a record file written through an AnaLytics of session 0xbeef.
struct Logs {
    // folder must stay ahead of records: members are initialised in this order, and records is
    // built from folder.
    std::string folder, records;
    Logs() : folder(ScratchFolder()), records(folder + "/records.txt") {
        // The variable is set just for the setup call. The log assigned below is a global, so a
        // second Logs alive at the same time would replace the first one's log; a test that needs
        // two puts them in separate blocks.
        setenv("QUORVISTA_USER_FOLDER", folder.c_str(), 1);
        SetupFolderLocations(nullptr);
        unsetenv("QUORVISTA_USER_FOLDER");
        loggia = std::make_unique<Loggia>();
    }
    ~Logs() { loggia.reset(); }
    int OpenRecords() const { return open(records.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }
    void WriteUsage(const std::string& text) const { std::ofstream(folder + "/mcp_tool_usage.txt") << text; }
    std::string Usage() const { return ReadAll(folder + "/mcp_tool_usage.txt"); }
    // The log's messages without their timestamps.
    Lines Messages() const {
        // The log is shut down before its file is read, so a test asks for messages after
        // everything it wants logged.
        loggia->Shutdown();
        Lines out;
        for (const std::string& line : ReadLines(folder + "/Quorvista.log")) {
            const size_t at = line.find("[INFO] ");
            if (at != std::string::npos) out.push_back(line.substr(at + 7));
        }
        return out;
    }
    // The records as lists of lines, the name line cut to the name and the SessionID line checked.
    std::vector<Lines> Records() const {
        std::vector<Lines> out;
        Lines current;
        for (const std::string& line : ReadLines(records)) {
            // A blank line ends a record, so a complete file leaves current empty; a last record
            // without its blank line fails the check at the end.
            if (line.empty()) {
                out.push_back(current);
                current.clear();
                continue;
            }
            if (current.empty()) {
                EXPECT_TRUE(
                    std::regex_match(line, std::regex(R"(\w+: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})")))
                    << line;
                current.push_back(line.substr(0, line.find(':')));
            } else if (current.size() == 1 && line.rfind("SessionID: ", 0) == 0) {
                // The line is checked and dropped only directly after the name line; behind a Type
                // line it would stay in the list.
                EXPECT_EQ(line, "SessionID: beef");
            } else {
                current.push_back(line);
            }
        }
        EXPECT_TRUE(current.empty());
        return out;
    }
};

TEST(AnaLytics, RecordText) {
    Lytic fields;
    fields.Add("Objects", 3);
    fields.Add("Error", 0.123456, "%.3f");
    fields.Add("Tiny", 1.0e-12, "%.10g");
    fields.Add("Name", "cam 1");
    fields.Add(nullptr, static_cast<const char*>(nullptr));
    fields.Add("Objects", 4);  // duplicates stay
    const time_t when = 1700000000;
    char stamp[64];
    tm local;
    // The expected stamp is built in local time, so the test holds in whatever time zone it runs.
    localtime_r(&when, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    const std::string head = std::string("SolveObj: ") + stamp + "\n";
    // A null name and null text become empty, which gives the line ": ". The session is written in
    // hex without leading zeros, 0x0ab1c as ab1c, and a null type leaves out the Type line.
    EXPECT_EQ(
        std::string(AnaLytics::FormatRecord("SolveObj", fields, nullptr, 0x0ab1c, when).Text()),
        head + "SessionID: ab1c\nObjects: 3\nError: 0.123\nTiny: 1e-12\nName: cam 1\n: \nObjects: 4\n\n");
    EXPECT_EQ(std::string(AnaLytics::FormatRecord("SolveObj", Lytic(), "batch", 1, when).Text()),
              head + "Type: batch\nSessionID: 1\n\n");
}

TEST(AnaLytics, InertWithoutARecordFile) {
    Logs logs;
    logs.WriteUsage("track: 3\n");
    Lytic fields;
    fields.Add("x", 1);
    analytics.AddRecord("AutoPlace", fields, nullptr);
    analytics.Shutdown();
    EXPECT_FALSE(std::filesystem::exists(logs.folder + "/mcp_tool_usage.lock"));
    EXPECT_EQ(logs.Usage(), "track: 3\n");
    EXPECT_TRUE(logs.Messages().empty());
}

TEST(AnaLytics, ToolUsageMovesIntoTheRecords) {
    Logs logs;
    logs.WriteUsage(
        "track: 3\n\n  solve : +007\nbad line\na:b: 5\nx: 12abc\n: 5\nbig: 2147483648\n "
        "\t\nmax:2147483647\n");
    Crank::solver_id_counter = 4;
    {
        // Shutdown is called inside this block and the destructor follows at its end, yet the file
        // must hold just one Shutdown record.
        AnaLytics records(logs.OpenRecords(), 0xbeef);
        Lytic fields;
        fields.Add("Lens", "classic");
        records.AddRecord("SolveLens", fields, nullptr);
        records.Shutdown();
        EXPECT_EQ(records.fd, -1);
        records.AddRecord("SolveLens", fields, nullptr);  // closed: dropped
    }
    const std::vector<Lines> r = logs.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (Lines{"SolveLens", "Lens: classic"}));
    EXPECT_EQ(r[1], (Lines{"MCPUsage", "track: 3", "solve: 7", "a:b: 5", "max: 2147483647"}));
    EXPECT_EQ(r[2], (Lines{"Shutdown", "DurationMin: 0.0", "Solves: 4"}));
    EXPECT_EQ(logs.Usage(), "");
    EXPECT_TRUE(std::filesystem::exists(logs.folder + "/mcp_tool_usage.lock"));
    const std::string ignoring = "log_mcp_usage: ignoring invalid usage data on line ";
    EXPECT_EQ(logs.Messages(),
              (Lines{ignoring + "4: bad line", "log_mcp_usage: invalid usage data on line 6: x: 12abc",
                     ignoring + "6: x: 12abc", ignoring + "7: : 5", ignoring + "8: big: 2147483648"}));
}

TEST(AnaLytics, InvalidOrMissingUsageFiles) {
    {
        Logs logs;
        logs.WriteUsage("nothing here\n");
        AnaLytics(logs.OpenRecords(), 0xbeef).Shutdown();
        const std::vector<Lines> r = logs.Records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][0], "Shutdown");
        EXPECT_EQ(logs.Usage(), "nothing here\n");  // left unchanged
    }
    {
        Logs logs;
        { AnaLytics records(logs.OpenRecords(), 0xbeef); }  // the destructor runs the update
        const std::vector<Lines> r = logs.Records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][0], "Shutdown");
        EXPECT_TRUE(logs.Messages().empty());
    }
}

TEST(AnaLytics, LockFailureEndsTheUpdate) {
    Logs logs;
    std::filesystem::create_directory(logs.folder + "/mcp_tool_usage.lock");  // cannot be opened as a file
    logs.WriteUsage("track: 3\n");
    AnaLytics records(logs.OpenRecords(), 0xbeef);
    try {
        records.Shutdown();
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("log_mcp_usage: cannot open lock file"), std::string::npos);
    }
    // Not even the Shutdown record is there: the exception ends the update before anything is
    // written, and the usage file keeps its counts.
    EXPECT_TRUE(logs.Records().empty());
    EXPECT_EQ(logs.Usage(), "track: 3\n");
}

TEST(CondenseAnaLytics, KeepsCopiesUntilCleared) {
    CondenseAnaLytics condenser;
    Lytic record;
    record.Add("Frames", 12);
    condenser.Add(record);
    // Growing record after the first Add shows that the list holds a copy: its first entry keeps
    // one field.
    record.Add("More", 1);
    condenser.Add(record);
    ASSERT_EQ(condenser.records.count, 2);
    EXPECT_EQ(condenser.records[0]->fields.size(), 1u);
    EXPECT_EQ(condenser.records[1]->fields.size(), 2u);
    // Clearing drops the entries but keeps the capacity, and the last Add uses the list again
    // after that.
    const int capacity = condenser.records.capacity;
    CondenseAnaLytics::ClearList(condenser.records);
    EXPECT_EQ(condenser.records.count, 0);
    EXPECT_EQ(condenser.records.capacity, capacity);
    condenser.Add(record);
}

}  // namespace
