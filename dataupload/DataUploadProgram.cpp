/*
 * Turns the command line and standard input into one run of TDataUpload and an exit code. The
 * arguments are checked first, then the process takes on the data folder's owner, reads the token,
 * takes the run lock and only then connects to the data service. Progress passes through a stream
 * buffer that copies finished lines to the daily log, while exceptions from the lock onwards meet
 * in one handler that masks them before they are printed and logged.
 */
#include "dataupload/DataUploadProgram.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>

#include "dataupload/UploadRunLock.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServerProcs.h"
#include "foundation/ServiceSwitches.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr const char* kUsage =
    "Usage: NCDataUpload [-tokenstdin]\n"
    "  -tokenstdin  read a temporary cloud access token from the first line of standard input\n"
    "A token is never taken from the command line, where every user of the machine can read it.\n"
    "Sends the home's devices, endpoints, settings and access-control transactions to the cloud and\n"
    "keeps the cloud's users in the local user list. Exit code 0: done, 1: failed (see the daily log).\n";

// Every console line goes to the daily log too: the database server gives its runs no console.
class TLoggedLines final : public std::streambuf {
public:
    explicit TLoggedLines(std::ostream& console) : console_(console) {}
    // Logs a line left without its end, such as "Uploading entities ... " when the call threw. The
    // buffer outlives the catch block in DataUploadProgram, so this follows the failure's own log
    // line.
    ~TLoggedLines() override { logLine(); }

protected:
    // No put area is set, so every character written arrives here. The result must differ from
    // eof, or the stream would go into a failed state.
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        console_.put(char(c));
        if (c == '\n') logLine();
        else line_ += char(c);
        return c;
    }
    // Flushes the console but keeps the begun line, so "Reading entities ... " and the later
    // "Done." become one line in the log.
    int sync() override {
        console_.flush();
        return 0;
    }

private:
    void logLine() {
        if (!line_.empty()) WriteLogLine("NCDataUpload: " + line_);
        line_.clear();
    }
    std::ostream& console_;
    std::string line_;
};

// Accepts "-tokenstdin" as well as "/TokenStdin". The size test comes first, so an empty argument
// is never indexed.
bool isSwitch(const std::string& arg, const char* name) {
    return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && SameText(arg.substr(1), name);
}

}  // namespace

bool ReadTokenLine(int fd, std::string& line, std::string& error) {
    line.clear();
    char buffer[1024];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data has come; that is no error, and the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("Cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        std::string_view chunk(buffer, size_t(n));
        size_t end = chunk.find('\n');
        // Without a line feed, end is npos and the whole chunk is taken. Bytes after the line feed
        // in the same chunk are dropped.
        line.append(chunk.substr(0, end));
        // Tested after each chunk, so endless input is cut off: the line never grows beyond 4096 +
        // 1024 = 5120 bytes.
        if (line.size() > kMaxTokenLineBytes) break;
        if (end != std::string_view::npos) break;
    }
    if (line.size() > kMaxTokenLineBytes) {
        line.clear();
        error = "The access token on standard input is longer than " + std::to_string(kMaxTokenLineBytes) + " bytes";
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

int DataUploadProgram(const std::vector<std::string>& args, const TDataUploadProgramIO& io) {
    std::ostream& console = io.out ? *io.out : std::cout;
    std::ostream& err = io.err ? *io.err : std::cerr;
    // The arguments are never echoed: one may be a token given by mistake.
    for (const auto& a : args)
        if (IsHelpSwitch(a)) {
            console << kUsage;
            return 0;
        }
    if (args.size() > 1 || (args.size() == 1 && !isSwitch(args[0], "tokenstdin"))) {
        err << kUsage;
        return 1;
    }
    // Comes before the lock file and the user record are opened, as both lie in the data folder.
    if (!RunAsDataFolderOwner()) return 1;
    TLoggedLines logged(console);
    std::ostream out(&logged);
    std::string token;
    if (args.size() == 1) {
        std::string error;
        if (!ReadTokenLine(io.stdinFd, token, error)) {
            err << "Exception: " << error << std::endl;
            WriteLogLine("Data upload failed: " + error);
            return 1;
        }
        token = Trim(token);
    }

    // The order of these two matters: run keeps a reference to *dbServer and, declared later, is
    // destroyed first. Both stand outside the try so that fail can still use the secrets run has
    // gathered.
    std::unique_ptr<NCDataService_ClientProxy> dbServer;
    std::optional<TDataUpload> run;
    auto fail = [&](const std::string& className, std::string message) {
        if (run) message = run->MaskSecrets(std::move(message));
        // Needed as well as MaskSecrets, because a failure can come before run exists, for example
        // while waiting for the lock.
        if (!token.empty()) message = StringReplaceAll(std::move(message), token, "***");
        err << className << ": " << message << std::endl;
        WriteLogLine("Data upload failed: " + message);
        return 1;
    };
    try {
        TUploadRunLock lock(GetDataDir() + "DataUpload.lock");
        if (token.empty()) {
            // A periodic run leaves the work to the run in progress; the next period comes soon.
            if (!lock.TryAcquire()) {
                out << "Another upload run is in progress" << std::endl;
                return 0;
            }
        } else if (!lock.Acquire(io.lockWaitMs)) {
            throw Exception("Another upload run did not end within " + std::to_string(io.lockWaitMs / 1000) +
                            " seconds");
        }
        dbServer = CreateDataServiceProxy();
        run.emplace(*dbServer, out, GetDataDir() + "CloudUsers.json", io.endpoints);
        run->DataUploadMain(token);
        return 0;
    } catch (const std::exception& e) {
        return fail(ExceptionClassName(e), e.what());
    }
}

int DataUploadProgramMain(int argc, char** argv) {
    SetServiceProcess(false);
    // Writing to a connection the other side has closed then fails with EPIPE, which can be
    // handled, instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // With argc 0 both ends are argv and the list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return DataUploadProgram(args);
}

}  // namespace nc
