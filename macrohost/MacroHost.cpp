/*
 * Takes one stored macro from the command line to an exit code. The output file is opened before
 * the macro ID is parsed, so that a bad ID can be reported there. The run then reads the macro and
 * hands its steps in order to the extensions they name, which share one object model root and last
 * from pass to pass. A step's error gets the step's number and is either skipped or ends the run,
 * and an error that ends the run becomes exit code 1.
 */
#include "macrohost/MacroHost.h"

#include <algorithm>
#include <cstdio>

#include <fmt/printf.h>

#include "foundation/ProgramEnvironment.h"
#include "foundation/ServiceSwitches.h"
#include "foundation/Setup.h"
#include "foundation/UtilProc.h"
#include "macrohost/DeviceSteps.h"
#include "macrohost/NativeSteps.h"
#include "macrohost/NotificationSteps.h"
#include "macrohost/SonosSteps.h"
#include "model/generated/ServiceClients.h"
#include "objectmodel/NCObjects.h"
#include "platform/Exception.h"

namespace nc {

namespace {

template <class T>
void registerPlain(TMacroExtensionRegistry& registry) {
    registry.RegisterMacroExtension(T::Name, [](ComPtr<INidoraCore> NC, INCDataService& DBServer) {
        return std::unique_ptr<TServerMacroExtension>(std::make_unique<T>(std::move(NC), DBServer));
    });
}

}  // namespace

void RegisterMacroExtensions(TMacroExtensionRegistry& registry, std::shared_ptr<TMacroMailSender> mailSender) {
    registerPlain<TServerMacroExtension_DoorLocks>(registry);
    registerPlain<TServerMacroExtension_Intrusion>(registry);
    registerPlain<TServerMacroExtension_Climate>(registry);
    // Not registered through registerPlain because its constructor takes a third argument. The
    // lambda holds a share of mailSender, so the sender lives as long as the registry entry, and
    // instances made from it use the same one.
    registry.RegisterMacroExtension(TServerMacroExtension_Notifications::Name,
                                    [mailSender](ComPtr<INidoraCore> NC, INCDataService& DBServer) {
                                        return std::unique_ptr<TServerMacroExtension>(
                                            std::make_unique<TServerMacroExtension_Notifications>(
                                                std::move(NC), DBServer, mailSender));
                                    });
    registerPlain<TServerMacroExtension_Corvalis>(registry);
    registerPlain<TServerMacroExtension_Sonos>(registry);
}

bool ParseMacroID(std::string_view text, int32_t& MacroID) {
    // Ten digits are enough for 2147483647 and keep the sum far inside int64_t, so the range test
    // below sees the true value: "2147483648" is refused there, while "007" gives 7. MacroID is
    // written only on success.
    if (text.empty() || text.size() > 10) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > INT32_MAX) return false;
    MacroID = int32_t(value);
    return true;
}

TMacroHost::TMacroHost(std::shared_ptr<TMacroMailSender> mailSender, std::shared_ptr<TModelClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<TModelClock>()) {
    RegisterMacroExtensions(registry_, mailSender ? std::move(mailSender) : std::make_shared<TObjectModelMailSender>());
}

bool TMacroHost::OpenMacroLog() { return output_.Open(logFileName_); }

void TMacroHost::WriteMacroLog(std::string_view text) { output_.Write(text); }

void TMacroHost::WriteMacroLogLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    WriteMacroLog(line);
}

void TMacroHost::MacroHostWriteProc(const WideString& text) { WriteMacroLog(text.ToUtf8()); }

void TMacroHost::RunMacro(int32_t MacroID, std::string& Output) {
    Output.clear();
    // The root writes its text through this host, so the host must outlive it.
    ComPtr<TNidoraCoreObject> root = MakeCom<TNidoraCoreObject>(
        TNidoraCoreObject::TWriteProc([this](const WideString& text) { MacroHostWriteProc(text); }), clock_);
    const ComPtr<INidoraCore> NC(root);
    NCDataService_ClientProxy& DBServer = root->DBServer();
    // Declared after the root: the instances, which hold it, go first.
    TServerMacroExtensionList extensions(registry_);
    const int64_t minimumPassMs = ReadMacroRunForeverPauseMs();
    for (;;) {
        const TDateTime passStart = clock_->NowUTC();
        // Read again in every pass, so a changed step list or RunForever switched off takes effect
        // at the next pass. An error here is outside the step handler and ends the run even with
        // SkipOnErrors.
        const DB_Macro macro = DBServer.GetMacro(MacroID);
        bool anyStepDone = false;
        int number = 0;
        for (const DB_MacroStep& step : macro.Steps) {
            ++number;
            try {
                TServerMacroExtension* extension;
                try {
                    extension = &extensions.GetExtensionInstance(step.ExtensionName, NC, DBServer);
                } catch (const std::exception& e) {
                    // The outer handler adds the step number, giving for example "Error executing
                    // step 2: Step type could not be interpreted (Foo/3): Extension not found:
                    // Foo".
                    throw Exception(fmt::sprintf("Step type could not be interpreted (%s/%d): %s", step.ExtensionName,
                                                 step.StepType, e.what()));
                }
                extension->RunStep(step);
                anyStepDone = true;
            } catch (const std::exception& e) {
                const std::string error = fmt::sprintf("Error executing step %d: %s", number, e.what());
                if (!macro.SkipOnErrors) throw Exception(error);
                // A macro that runs for ever drops its skipped errors, since Output would
                // otherwise grow with each failing pass and is written only after the run ends.
                if (!macro.RunForever) Output += error + "\r\n";
            }
        }
        if (!macro.RunForever) break;
        if (!anyStepDone) {
            clock_->Sleep(IdlePassPauseMs);
        } else {
            // Steps that succeed at once would otherwise make the passes spin against the server.
            // A wall clock set back counts as no time taken.
            const double tookMs = (clock_->NowUTC().Value - passStart.Value) * double(MSecsPerDay);
            // With a minimum of 100, a pass of 30.4 ms counts as 30 and is followed by a sleep of
            // 70; one of 250 ms is cut to 100 and gets none. minimumPassMs must not be negative,
            // because std::clamp needs its lower bound not to exceed the upper.
            const int64_t took = std::clamp(int64_t(tookMs + 0.5), int64_t(0), minimumPassMs);
            if (took < minimumPassMs) clock_->Sleep(minimumPassMs - took);
        }
    }
}

int TMacroHost::MacroHostMain(int argc, char** argv) {
    SetProcessPriority(0);
    SetCurrentDirToExeDir();
    if (argc < 2) {
        std::printf("Pin Wheel Macro Host\nUse: NCMacroHost MacroID [LogFileName]\n");
        return 1;
    }
    logFileName_ = argc > 2 ? argv[2] : "";
    if (!logFileName_.empty() && !OpenMacroLog()) {
        std::printf("%s\n", fmt::sprintf("Cannot open log file \"%s\"", logFileName_).c_str());
        return 3;
    }
    int code = 0;
    // The inner handler turns a failed run into its message and code 1. This outer one catches a
    // failure to write, including one raised while that message is being written.
    try {
        int32_t macroID = 0;
        if (!ParseMacroID(argv[1], macroID)) {
            WriteMacroLogLine(fmt::sprintf("'%s' is not a valid integer value", argv[1]));
            code = 1;
        } else {
            std::string output;
            try {
                RunMacro(macroID, output);
            } catch (const std::exception& e) {
                WriteMacroLogLine(e.what());
                code = 1;
            }
            // After a failed run the errors collected in output are not written, only the one that
            // ended it. A run without errors still writes a line end.
            if (code == 0) WriteMacroLogLine(output);
        }
    } catch (const std::exception&) {
        code = 1;  // the output itself failed; nothing more can be said there
    }
    output_.Close();
    return code;
}

int MacroHostProgramMain(int argc, char** argv) {
    const TCommandLineForm commandLine{
        "Pin Wheel Macro Host\nUse: NCMacroHost MacroID [LogFileName]\n"
        "Runs one stored macro step by step; its result goes to LogFileName, or to the standard output\n"
        "without one. Exit code 0: done, 1: a step failed, 3: the log file cannot be made. The database\n"
        "server starts it for StartMacro and the macro triggers.\n",
        {}, 2};
    // Skips the program name; std::min keeps the range valid and empty when argc is 0. A true
    // result means the command line has been dealt with and exitCode holds the answer.
    if (int exitCode = 0; AnswerCommandLine({argv + std::min(argc, 1), argv + argc}, commandLine, exitCode))
        return exitCode;
    // Must succeed before the host exists, and so before the log file is created.
    if (!RunAsDataFolderOwner()) return 1;
    TMacroHost host;
    return host.MacroHostMain(argc, argv);
}

}  // namespace nc
