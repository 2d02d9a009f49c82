#include "scripthost/ScriptHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/printf.h>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServiceSwitches.h"
#include "foundation/Setup.h"
#include "foundation/UtilProc.h"
#include "objectmodel/NCObjects.h"
#include "objectmodel/ScriptChooser.h"
#include "platform/Exception.h"
#include "platform/automation/ComServer.h"
#include "scriptengine/NSActiveXRunner.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSPasLanguage.h"
#include "scriptengine/NSVbLanguage.h"
#include "scriptengine/NSVirtMachine.h"
#include "scripthost/ScriptUtils.h"

namespace nc {

namespace {

// The longest prefix of text within limit bytes that does not cut a UTF-8 character.
std::string_view utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t n = limit;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Stops a script that runs past its time: every machine and heap is interrupted from the limit on (the
// script fails with "Script execution has been aborted." where it stood); when the run has not
// ended kAbortGraceMs later (a host call that does not return), giveUp ends the process.
class TRunWatchdog {
public:
    TRunWatchdog(int seconds, std::function<void()> giveUp) {
        if (seconds <= 0) return;
        thread_ = std::jthread([this, seconds, giveUp = std::move(giveUp)](std::stop_token stop) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (cv_.wait_for(lock, stop, std::chrono::seconds(seconds), [] { return false; }) || stop.stop_requested())
                return;
            // Again and again: a script still being prepared at the limit opens its machine later.
            const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAbortGraceMs);
            while (std::chrono::steady_clock::now() < giveUpAt) {
                TNSVirtMachine::AbortAll();
                TActiveXRunner::AbortAll();
                if (cv_.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; }) ||
                    stop.stop_requested())
                    return;
            }
            giveUp();
        });
    }
    ~TRunWatchdog() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::jthread thread_;
};

}  // namespace

std::string FormatScriptError(const std::string& message) {
    std::string text;
    TNSScriptControl* source = nullptr;
    int line = 0, pos = 0;
    if (!ExtractScriptErrorPosition(message, text, source, line, pos))
        return fmt::sprintf("Line: %d, Char: %d: %s", 1, 1, message);
    if (ScriptLanguageKind(source->Language()) == slkActiveX) ++pos;
    return fmt::sprintf("Line: %d, Char: %d: %s", line + 1, pos, text);
}

bool TScriptHost::OpenHostLog() { return output_.Open(logFileName_); }

void TScriptHost::writeLocked(std::string_view text) { output_.Write(text); }

void TScriptHost::WriteHostLog(std::string_view text) {
    std::lock_guard<std::mutex> lock(outputLock_);
    writeLocked(text);
}

void TScriptHost::WriteHostLogLine(std::string_view text) {
    std::string line(utf8Prefix(text, kMaxFinalLineBytes - 2));
    line += "\r\n";
    WriteHostLog(line);
}

void TScriptHost::ScriptHostWriteProc(const WideString& text) {
    const std::string utf8 = text.ToUtf8();
    std::lock_guard<std::mutex> lock(outputLock_);
    std::string_view part = utf8Prefix(utf8, kMaxScriptOutputBytes - scriptOutput_);
    scriptOutput_ += part.size();
    writeLocked(part);
}

void TScriptHost::giveUp() {
    // The output stays locked: nothing the main thread still does reaches the file after this line.
    outputLock_.lock();
    try {
        writeLocked(fmt::sprintf("Line: %d, Char: %d: %s\r\n", 1, 1, "Script execution has been aborted."));
    } catch (...) {
        // Exiting is all that is left.
    }
    _exit(1);
}

void TScriptHost::RunScriptFile() {
    auto control = std::make_unique<TNSScriptControl>();
    TComServer comServer;
    RegisterNidoraCoreClass(comServer);
    auto createObject = [&comServer](const WideString& progId, bool active) {
        return active ? comServer.GetActiveObject(progId) : comServer.CreateObject(progId);
    };
    auto pasHost = std::make_shared<TNSPasHost>();
    pasHost->CreateObject = createObject;
    auto vbHost = std::make_shared<TNSVbHost>();
    vbHost->CreateObject = createObject;
    auto jsHost = std::make_shared<TNSJsHost>();
    jsHost->CreateObject = createObject;
    jsHost->HeapLimitBytes = size_t(JSHeapLimitMB) << 20;
    // The engine cannot go on: its message is the run's last line (the process ends after it).
    jsHost->Fatal = [this](const std::string& message) {
        std::lock_guard<std::mutex> lock(outputLock_);
        writeLocked(fmt::sprintf("Line: %d, Char: %d: %s\r\n", 1, 1, message));
    };

    ComPtr<TNidoraCoreObject> root =
        MakeCom<TNidoraCoreObject>(TNidoraCoreObject::TWriteProc([this](const WideString& s) { ScriptHostWriteProc(s); }));
    root->SetScriptChooser(DefaultScriptChooser());
    TExternalScriptList externals;
    TScriptPreparation how;
    how.ScriptsDir = GetScriptsDir();
    how.SetUpControl = [&](TNSScriptControl& c) {
        c.PasHost = pasHost;
        c.VbHost = vbHost;
        c.JsHost = jsHost;
    };
    // Controls go first (the main one, then the externals in order), the root last, whatever
    // happened; the message is formatted while the control it names still lives.
    struct TCleanup {
        std::unique_ptr<TNSScriptControl>& main;
        TExternalScriptList& externals;
        ComPtr<TNidoraCoreObject>& root;
        ~TCleanup() {
            main.reset();
            for (auto& e : externals) {
                try {
                    e.Script->SetActive(false);
                } catch (...) {
                    // Freed all the same.
                }
                e.Script.reset();
            }
            root.Reset();
        }
    } cleanup{control, externals, root};
    TRunWatchdog watchdog(MaxRunSeconds, [this] { giveUp(); });
    try {
        PrepareAndRunScript(scriptFileName_, *control, root->AsDispatch(), externals, how);
    } catch (const std::bad_alloc&) {
        throw Exception(FormatScriptError("Out of memory"));
    } catch (const std::exception& e) {
        throw Exception(FormatScriptError(e.what()));
    }
}

int TScriptHost::ScriptHostMain(int argc, char** argv) {
    SetProcessPriority(0);
    SetCurrentDirToExeDir();
    if (argc < 2) {
        std::printf("Pin Wheel Script Host\nUse: NCScriptHost ScriptFileName [LogFileName]\n");
        return 1;
    }
    scriptFileName_ = argv[1];
    logFileName_ = argc > 2 ? argv[2] : "";
    if (!logFileName_.empty() && !OpenHostLog()) {
        std::printf("%s\n", fmt::sprintf("Cannot open log file \"%s\"", logFileName_).c_str());
        return 3;
    }
    int code = 0;
    try {
        // Settings that cannot be read end the run with why, in the output the server keeps.
        if (ReadLimits) {
            try {
                ReadLimits(*this);
            } catch (const std::exception& e) {
                WriteHostLogLine(e.what());
                output_.Close();
                return 1;
            }
        }
        if (MemoryLimitMB > 0) SetAddressSpaceLimit(uint64_t(MemoryLimitMB) << 20);
        if (!FileExists(scriptFileName_)) {
            WriteHostLogLine(fmt::sprintf("Script file \"%s\" does not exist", scriptFileName_));
            code = 2;
        } else {
            try {
                RunScriptFile();
            } catch (const std::exception& e) {
                WriteHostLogLine(e.what());
                code = 1;
            }
        }
    } catch (const std::exception&) {
        code = 1;  // the output itself failed; nothing more can be said there
    }
    output_.Close();
    return code;
}

int ScriptHostProgramMain(int argc, char** argv) {
    const TCommandLineForm commandLine{
        "Pin Wheel Script Host\nUse: NCScriptHost ScriptFileName [LogFileName]\n"
        "Runs one script (.pas, .vbs or .js) against the home's object model; what it writes goes to\n"
        "LogFileName, or to the standard output without one. Exit code 0: done, 1: the script failed,\n"
        "2: no such script, 3: the log file cannot be made. The database server starts it for StartScript.\n",
        {}, 2};
    if (int exitCode = 0; AnswerCommandLine({argv + std::min(argc, 1), argv + argc}, commandLine, exitCode))
        return exitCode;
    if (!RunAsDataFolderOwner()) return 1;
    TNSEngine engine;
    TScriptHost host;
    host.ReadLimits = [](TScriptHost& h) {
        h.MaxRunSeconds = ReadScriptMaxRunSeconds();
        h.JSHeapLimitMB = ReadScriptJSHeapLimitMB();
        h.MemoryLimitMB = ReadScriptMemoryLimitMB();
    };
    return host.ScriptHostMain(argc, argv);
}

}  // namespace nc
