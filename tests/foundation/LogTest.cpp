/*
 * Checks the daily log file and the in-memory log against real files in a data folder of the
 * test's own. The fixture points NC_DATA_DIR at a new folder before each test, and the log
 * functions derive their file names from it. The tests write lines, then read the file back as raw
 * bytes to check format, cutting, concurrent writers, recovery after the file is removed or
 * blocked, and purging. The log keeps its file open across calls, so several tests change the file
 * or the folder between two writes to see that this is noticed.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "foundation/ServerProcs.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {
namespace {

// The data folder is passed through the environment, which the whole process shares, so these
// tests must not run at the same time on several threads of one process.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is shared by all tests of the fixture, so each gets a folder of its own. The
        // final slash is needed because the paths below are built by plain appending.
        dir_ = GetTempDir() + "log-" + std::to_string(counter_++) + "/";
        ForceDirectoryPath(dir_);
        setenv("NC_DATA_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { unsetenv("NC_DATA_DIR"); }

    // Reads the bytes unchanged, so CRLF line ends can be checked. A file that cannot be opened
    // gives an empty string.
    static std::string readFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string dir_;
    static inline int counter_ = 0;
};

TEST_F(LogTest, LineFormatAndDailyFile) {
    WriteLogLine("DBServer: hello");
    std::string name = GetLogFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/Logs/[0-9]{8}\\.log"))) << name;
    EXPECT_EQ(name, dir_ + "Logs/" + FormatCompactDate(NowLocal()) + ".log");
    std::string text = readFile(name);
    // The pattern has to match the whole file, so it also shows that one call writes one line and
    // nothing else.
    EXPECT_TRUE(std::regex_match(
        text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} DBServer: hello\r\n")))
        << text;
    // The name depends on the date alone; no file for that day has to exist.
    EXPECT_EQ(GetLogFileNameOf(EncodeDate(2019, 1, 2)), dir_ + "Logs/20190102.log");
}

// A line's text is cut at MaxLogLineText bytes, never inside a character or after it; the marker
// tells how long it was. The timestamp and the line end stay.
TEST_F(LogTest, LongLinesAreCutWithAMarker) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    // The expected sizes imply a limit of 4096 bytes. Text of exactly that length is left alone.
    // In the third case 4095 letters leave one byte, too few for the three of the euro sign, so it
    // is dropped whole; 4095 + 3 gives the 4098 reported. In the last, the line feed is written as
    // the two characters \n, which just fit after 4094 letters; the length counts the text as
    // passed in: 4094 + 1 + 10 = 4105.
    struct Case {
        std::string Text, Written;
    } cases[] = {
        {std::string(MaxLogLineText, 'a'), std::string(MaxLogLineText, 'a')},
        {std::string(1 << 20, 'b'), std::string(MaxLogLineText, 'b') + " [cut: 1048576 bytes in all]"},
        {std::string(MaxLogLineText - 1, 'c') + euro, std::string(MaxLogLineText - 1, 'c') + " [cut: 4098 bytes in all]"},
        {std::string(MaxLogLineText - 2, 'd') + "\n" + std::string(10, 'e'),
         std::string(MaxLogLineText - 2, 'd') + "\\n [cut: 4105 bytes in all]"},
    };
    for (const Case& c : cases) {
        // Removing the file first leaves just this case's line in it.
        std::remove(GetLogFileName().c_str());
        WriteLogLine(c.Text);
        std::string text = readFile(GetLogFileName());
        // The timestamp takes 23 characters and the space after it one. The check keeps substr
        // below from starting past the end of a shorter text.
        ASSERT_GT(text.size(), 24u);
        EXPECT_EQ(text.substr(24), c.Written + "\r\n") << c.Text.size();
    }
}

TEST_F(LogTest, TwoProcessesLoseNoLine) {
    constexpr int kLines = 10000;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Both children inherit NC_DATA_DIR, so they append to the same daily file at the same
        // time.
        children[c] = fork();
        if (children[c] == 0) {
            for (int i = 0; i < kLines; ++i) WriteLogLine("writer " + std::to_string(c) + " line " + std::to_string(i));
            // _exit ends the child at once, without the exit handlers or the remaining tests,
            // which belong to the parent alone.
            _exit(0);
        }
    }
    // Both writers must be finished before the file is read, or the counts would come out short.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = readFile(GetLogFileName());
    std::istringstream lines(text);
    std::string line;
    int count[2] = {0, 0};
    // getline removes the line feed but leaves the carriage return, so the pattern ends in \r. Two
    // lines run together, or one broken by the other, would not match. The group picks out the
    // writer's number.
    const std::regex whole("[0-9-]{10} [0-9:]{8}\\.[0-9]{3} writer ([01]) line [0-9]+\r");
    std::smatch m;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_match(line, m, whole)) << "torn line: " << line;
        ++count[m[1].str()[0] - '0'];
    }
    EXPECT_EQ(count[0], kLines);
    EXPECT_EQ(count[1], kLines);
}

// The file stays open between lines; a file removed under it, or another data
// folder, gets the next line in a file of its own again.
TEST_F(LogTest, ALogFileRemovedOrMovedIsWrittenAnew) {
    WriteLogLine("first");
    const std::string name = GetLogFileName();
    // Unlinking takes away only the name: a descriptor still open would go on writing to a file
    // nobody can find. The writer has to notice this and create the file again.
    ASSERT_EQ(unlink(name.c_str()), 0);
    WriteLogLine("after the removal");
    EXPECT_NE(readFile(name).find(" after the removal\r\n"), std::string::npos);
    EXPECT_EQ(readFile(name).find(" first"), std::string::npos);

    const std::string other = GetTempDir() + "log-other-" + std::to_string(counter_++) + "/";
    ForceDirectoryPath(other);
    // Changes the folder while the old file is still there, so a missing file cannot be what gives
    // the change away.
    setenv("NC_DATA_DIR", other.c_str(), 1);
    WriteLogLine("elsewhere");
    EXPECT_NE(readFile(GetLogFileName()).find(" elsewhere\r\n"), std::string::npos);
    EXPECT_EQ(readFile(name).find(" elsewhere"), std::string::npos);
}

// A daily log that cannot be written (another user's, a folder in its place) loses its lines, which
// the system log hears of once, with the reason, and again after the file was writable meanwhile.
TEST_F(LogTest, ALogThatCannotBeWrittenIsToldToTheSystemLogOnce) {
    const std::string socketPath = dir_ + "syslog.sock";
    // With a datagram socket each message arrives as one unit, so the number of receives is the
    // number of entries.
    const int sink = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A Unix socket path must fit a small fixed array, terminator included; this guards the strcpy
    // below.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("NC_SYSLOG_SOCKET", socketPath.c_str(), 1);
    // Empties the socket without waiting, so each call returns just the entries sent since the
    // previous one.
    auto told = [&] {
        std::vector<std::string> entries;
        char buffer[2048];
        for (ssize_t n; (n = recv(sink, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) entries.emplace_back(buffer, size_t(n));
        return entries;
    };
    const std::string name = GetLogFileName();
    ASSERT_TRUE(ForceDirectoryPath(name));  // a folder where the file goes
    WriteLogLine("lost");
    WriteLogLine("lost too");
    std::vector<std::string> entries = told();
    // Two lines were lost, but one entry is expected: the second failure in a row is not reported.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("The daily log \"" + name + "\" cannot be written: Is a directory; its lines are lost until "
                              "it can"),
              std::string::npos)
        << entries[0];
    ASSERT_EQ(rmdir(name.c_str()), 0);
    // A successful write ends the failed state. Without it the next failure would count as part of
    // the first and send no entry.
    WriteLogLine("kept");
    EXPECT_NE(readFile(name).find(" kept\r\n"), std::string::npos);
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_TRUE(ForceDirectoryPath(name));
    WriteLogLine("lost again");
    EXPECT_EQ(told().size(), 1u);
    ASSERT_EQ(rmdir(name.c_str()), 0);
    // Later tests must not be pointed at a socket that is about to close.
    unsetenv("NC_SYSLOG_SOCKET");
    close(sink);
}

TEST_F(LogTest, PurgeDeletesTheDaysBeforeTheEnd) {
    // An ofstream does not create folders, and nothing has been logged yet in this test that would
    // have made this one.
    ForceDirectoryPath(dir_ + "Logs");
    for (int day = 1; day <= 3; ++day) {
        std::ofstream(GetLogFileNameOf(EncodeDate(2019, 1, day))) << "x";
    }
    // Older than any date a walk would start from, and files that are no day's log.
    std::ofstream(GetLogFileNameOf(EncodeDate(1903, 5, 17))) << "x";
    // Each name misses the pattern of eight digits and ".log" in its own way: another name
    // altogether, seven digits, nine digits, and a letter o in place of a zero.
    for (const char* other : {"notes.txt", "2019010.log", "201901011.log", "2019o101.log"})
        std::ofstream(dir_ + "Logs/" + other) << "x";
    // The date given is the first day kept. The file of 1 January survives this call, and goes
    // with that of 2 January when 3 January is passed.
    PurgeLogFiles(EncodeDate(2019, 1, 1));
    EXPECT_TRUE(FileExists(GetLogFileNameOf(EncodeDate(2019, 1, 1))));
    EXPECT_FALSE(FileExists(GetLogFileNameOf(EncodeDate(1903, 5, 17))));
    PurgeLogFiles(EncodeDate(2019, 1, 3));
    EXPECT_FALSE(FileExists(GetLogFileNameOf(EncodeDate(2019, 1, 1))));
    EXPECT_FALSE(FileExists(GetLogFileNameOf(EncodeDate(2019, 1, 2))));
    EXPECT_TRUE(FileExists(GetLogFileNameOf(EncodeDate(2019, 1, 3))));
    for (const char* other : {"notes.txt", "2019010.log", "201901011.log", "2019o101.log"})
        EXPECT_TRUE(FileExists(dir_ + "Logs/" + other)) << other;
}

TEST_F(LogTest, InMemoryLogIsTakenOnce) {
    AddLogLine("one");
    AddLogLine("two");
    std::string text = TakeLogText();
    // The match covers the whole text, so it also fails if an earlier test in this process left
    // lines in memory.
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9: .-]{23} one\r\n[0-9: .-]{23} two\r\n"))) << text;
    EXPECT_EQ(TakeLogText(), "");
    // AddLogLine writes to the daily file as well, and taking the text from memory leaves the file
    // alone.
    EXPECT_NE(readFile(GetLogFileName()).find(" two\r\n"), std::string::npos);
}

}  // namespace
}  // namespace nc
