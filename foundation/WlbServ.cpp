/*
 * Keeps a table of the program's services, which a service object joins when made and leaves when
 * destroyed; starting, stopping, installing and uninstalling each walk a copy of it in creation
 * order. A run calls the start handlers, reports readiness, and on a stop signal calls the stop
 * handlers and ends the main loop, with each service's status deciding whether there is anything
 * to stop. Install takes each service through two stages: account, checks and folders first, then
 * unit, polkit rule and systemctl. Install and uninstall end at the first service that fails, and
 * the services done before it stay done.
 */
#include "foundation/WlbServ.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <utility>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/Setup.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/RootsAlone.h"
#include "platform/SharedMemory.h"
#include "platform/SysUtils.h"
#include "platform/Systemd.h"

namespace nc {

namespace {

constexpr size_t kMaxServices = 20;

// Per process: the service manager starts and stops the services the process has, by name.
std::mutex g_tableLock;
// Plain pointers, not owned: the constructor adds the object and the destructor takes it out, both
// under g_tableLock.
std::vector<TWLBService*> g_table;

// The pending states of pausing and continuing have no text of their own and read "Stopped"
// through the default.
std::string statusText(TWLBServiceStatus s) {
    switch (s) {
    case ssServiceStartPending: return "Starting";
    case ssServiceStopPending: return "Stopping";
    case ssServiceRunning: return "Running";
    case ssServicePaused: return "Paused";
    default: return "Stopped";
    }
}

// Expects a path with a "/" in it, since what precedes the last one is the folder to create. A
// missing folder or an EOSError comes back as false with error filled; other exceptions pass
// through, so callers need a try of their own.
bool writeUnit(const std::string& path, const std::string& text, std::string& error) {
    std::string folder = path.substr(0, path.rfind('/'));
    if (!ForceDirectoryPath(folder)) {
        error = "Cannot create \"" + folder + "\": " + std::strerror(errno);
        return false;
    }
    try {
        // Root's alone, whoever owned what stood there: systemd, polkit and systemd-sysusers take it as
        // root's word.
        TFileReplacement unit(path, 0644, TFileReplacement::TOwner::Writer);
        unit.Write(text);
        unit.Commit();
    } catch (const EOSError& e) {
        error = e.Message();
        return false;
    }
    return true;
}

// Works on the text of the path alone and follows no links: "/srv/a/../data/" becomes "/srv/data",
// while "/" stays as it is. The comparisons in inside rely on this form.
std::string absoluteFolder(const std::string& folder) {
    std::string path = std::filesystem::absolute(std::filesystem::path(folder)).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A folder counts as inside itself. The character after the prefix must be "/", or a mere common
// beginning would match: for "/srv/data2" and "/srv/data", index 9 holds "2", so it is not inside.
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// The folders the services write, absolute and without a trailing "/", none inside another. A folder
// that holds the programs, or a top folder of the system, is refused: install gives them away. So
// are programs and folders the units hide. The firmware folder (firmwareDir) counts only inside the
// data folder or named by root's environment: FirmwareFolder in Setup.ini, which the services' user
// writes, could name any folder of the system; one elsewhere is left as it is (firmwareLeft), as the
// services only read it.
std::vector<std::string> writableFolders(const std::string& firmwareDir, std::string& firmwareLeft) {
    const std::string data = absoluteFolder(GetDataDir());
    std::vector<std::string> folders{data, absoluteFolder(GetImagesDir()), absoluteFolder(GetScriptsDir())};
    const std::string firmware = absoluteFolder(firmwareDir);
    const char* named = std::getenv("NC_SERVER_DIR");
    // A firmware folder within the data folder is added here only to be dropped as covered below;
    // what matters is that firmwareLeft then stays empty, so install does not report it as left
    // alone.
    if ((named && *named) || inside(firmware, data))
        folders.push_back(firmware);
    else
        firmwareLeft = firmware;
    std::vector<std::string> kept;
    // Of folders that are equal, the first stays: with the same path at 0 and 1, index 0 is not
    // covered as j < i fails for it, while index 1 is covered by 0. Without that test both would
    // cover each other and the folder would be lost.
    for (size_t i = 0; i < folders.size(); ++i) {
        bool covered = false;
        for (size_t j = 0; j < folders.size() && !covered; ++j)
            covered = j != i && inside(folders[i], folders[j]) && (folders[i] != folders[j] || j < i);
        if (!covered) kept.push_back(folders[i]);
    }
    std::string programs = std::filesystem::path(GetProgramDir()).lexically_normal().string();
    while (programs.size() > 1 && programs.back() == '/') programs.pop_back();
    for (const auto& f : kept) {
        // Refuses the program folder itself and its parents, but not a folder below it: with
        // programs in "/opt/x/Server", "/opt/x" is refused and "/opt/x/Server/Data" passes.
        if (inside(programs, f))
            throw Exception("The folder \"" + f + "\" holds the programs: the services may not write there");
        // Counts slashes in the normalized path: "/srv" has one and is refused, "/srv/data" has
        // two and passes.
        if (std::count(f.begin(), f.end(), '/') < 2)
            throw Exception("The folder \"" + f + "\" is a top folder of the system: the services may not own it");
    }
    // The units hide the homes (ProtectHome=yes): a service whose programs or folders lie there
    // could never start. Links are followed to where the files are.
    auto hiddenFolderOf = [&](const std::string& path) -> std::string {
        // weakly_canonical also resolves a path whose last parts do not exist yet, as before a
        // first install. If it fails, the path is judged as written.
        std::error_code ec;
        const std::string real = std::filesystem::weakly_canonical(path, ec).string();
        for (const char* hidden : {"/home", "/root", "/run/user"})
            if (inside(ec ? path : real, hidden)) return hidden;
        return {};
    };
    if (const std::string hidden = hiddenFolderOf(programs); !hidden.empty())
        throw Exception("The programs lie in \"" + programs + "\", under " + hidden +
                        ", which the services' units hide from them (ProtectHome=yes): copy the program folder to a "
                        "system place, such as /opt/nidoracore/Server, and run -install from there");
    for (const auto& f : kept)
        if (const std::string hidden = hiddenFolderOf(f); !hidden.empty())
            throw Exception("The folder \"" + f + "\" lies under " + hidden +
                            ", which the services' units hide from them (ProtectHome=yes): the services could not "
                            "write it");
    return kept;
}

// The suite's shared memory: the change serials ("NC.UpdateSerials" and its wake word) and the
// cameras' frame regions ("NCVS.<EndpointID>").
const std::vector<std::string> kSharedMemoryPrefixes = {"NC.", "NCVS."};

// Names a program run by another user left (the set-up's run command as root, say): the service's
// user can neither open nor replace them, so they go, and the services make their own. Only on
// this machine, for a user it knows.
std::vector<std::pair<std::string, std::string>> clearOtherUsersSharedMemory(const std::string& user) {
    // Without root's rights, or for a name the system does not know, nothing is removed and the
    // list is empty.
    const passwd* pw = geteuid() == 0 ? getpwnam(user.c_str()) : nullptr;
    if (!pw) return {};
    return RemoveOtherUsersSharedMemoryNames(kSharedMemoryPrefixes, pw->pw_uid);
}

}  // namespace

TWLBService::TWLBService(std::string name) : ServiceName(std::move(name)) {
    std::lock_guard lock(g_tableLock);
    // Raised before the object enters the table: a constructor that throws gets no destructor
    // call, so an entry made earlier would be left dangling.
    if (g_table.size() >= kMaxServices) throw Exception("Too many services in one program");
    g_table.push_back(this);
}

// Copies of the table taken earlier keep the pointer, so a service must outlive any start, stop or
// install that is walking one.
TWLBService::~TWLBService() {
    std::lock_guard lock(g_tableLock);
    std::erase(g_table, this);
}

// Returns a copy so that handlers run without g_tableLock held; the mutex is not recursive, and a
// handler that creates or destroys a service, or asks for the table, would otherwise deadlock.
std::vector<TWLBService*> BuildServiceTable() {
    std::lock_guard lock(g_tableLock);
    return g_table;
}

// Drives the services' state on the main loop.
class TServiceRunner {
public:
    // A service without a start handler is passed over: it stays stopped and counts neither as
    // started nor as failed.
    static void start(TWLBService& s, bool& anyStarted, uint32_t& firstFailure) {
        if (!s.OnStart) return;
        // Preset to success, so a handler that sets nothing has started its service; it must clear
        // started or raise to report a failure.
        bool started = true;
        uint32_t exitCode = 0, specific = 0;
        s.status_ = ssServiceStartPending;
        SdNotify("STATUS=" + statusText(s.status_));
        try {
            s.OnStart(s, started, exitCode, specific);
        } catch (const std::exception& e) {
            started = false;
            // A code the handler set before it raised is kept; 1 stands in only when there is
            // none, so a failure never carries exit code 0 from here.
            if (exitCode == 0) exitCode = 1;
        }
        if (started) {
            s.status_ = ssServiceRunning;
            anyStarted = true;
        } else {
            s.status_ = ssServiceStopped;
            s.exitCode_ = exitCode;
            s.specificExitCode_ = specific;
            // Keeps the first failure only, and never as 0, which means "none so far". A handler
            // that clears started with exitCode 0 and specific 7 gives 7; with both 0 it gives 1.
            if (firstFailure == 0) firstFailure = exitCode != 0 ? exitCode : (specific != 0 ? specific : 1);
        }
    }

    // A stopped service is skipped, so a second stop request does not run its handler again. One
    // without a stop handler is skipped too and keeps its status.
    static void stop(TWLBService& s) {
        if (s.status_ == ssServiceStopped || !s.OnStop) return;
        s.status_ = ssServiceStopPending;
        try {
            s.OnStop(s);
        } catch (const std::exception&) {
            // A stop handler that fails still ends the service.
        }
        s.status_ = ssServiceStopped;
        // A stop on request counts as a clean end. The codes of a failed start survive, as such a
        // service is already stopped and never gets this far.
        s.exitCode_ = 0;
        s.specificExitCode_ = 0;
    }
};

bool RunServices(TMainLoop& loop) {
    auto table = BuildServiceTable();
    const bool asService = IsServiceProcess();
    // Registered before the first start handler runs, so a stop request that comes during the
    // start already has its callback. The stop handlers run before quit, while the loop is still
    // there for them.
    loop.watchSignals({SIGTERM, SIGINT, SIGHUP}, [&loop, asService](int signal) {
        if (signal == SIGHUP && asService) return;  // no terminal to lose
        if (asService) SdNotify("STOPPING=1");
        StopServicesOnTerminate();
        loop.quit(0);
    });

    bool anyStarted = false;
    uint32_t firstFailure = 0;
    for (auto* s : table) TServiceRunner::start(*s, anyStarted, firstFailure);
    // One started service is enough to keep the program running; the others' failures then show
    // only in their own status and exit code.
    if (!anyStarted) {
        if (asService)
            SdNotify("STATUS=The service could not be started\nEXIT_STATUS=" + std::to_string(firstFailure));
        // firstFailure is still 0 here when no service has a start handler; the program then ends
        // with 1 rather than reporting success.
        loop.quit(int(firstFailure ? firstFailure : 1));
        return true;
    }
    // Sent only after all start handlers have returned: with Type=notify, systemd holds back units
    // ordered after this one until READY=1 arrives.
    if (asService) SdNotify("READY=1\nSTATUS=Running");
    return true;
}

bool StopServicesOnTerminate() {
    for (auto* s : BuildServiceTable()) TServiceRunner::stop(*s);
    return true;
}

namespace {

// The account a service is to run as and where that comes from: all root's to choose, nothing the
// services' user writes.
std::pair<std::string, std::string> chosenAccount(const TWLBService& s, const std::optional<std::string>& given) {
    // The program's own account wins even over -user.
    if (!s.Account.empty()) return {s.Account, "the program's own"};
    if (given) return {*given, "named by -user"};
    // The service's own unit is asked before those it depends on, so a repeated install without
    // -user keeps its account, and a service new to the machine joins the account of an installed
    // one it requires.
    std::vector<std::string> units{s.ServiceName};
    for (const auto& d : s.Dependencies)
        if (!Trim(d).empty()) units.push_back(Trim(d));
    for (const auto& name : units)
        if (std::string user; InstalledUnitUser(name, user))
            return {user, "User= of the installed unit " + UnitFilePath(name)};
    return {"nidoracore", "the default; -user NAME names another"};
}

// The account systemd runs the service as: a drop-in of root's that names another wins.
std::pair<std::string, std::string> serviceAccount(const TWLBService& s, const std::optional<std::string>& given) {
    auto [user, source] = chosenAccount(s, given);
    // Install checks this account, gives it the folders and names it in the polkit rule, so it
    // must be the one systemd will really use, not merely the one the unit names.
    if (std::string named, dropIn; DropInUser(s.ServiceName, named, dropIn) && named != user)
        return {named, "User= of the drop-in " + dropIn + ", which systemd takes over " + user + ", " + source};
    return {user, source};
}

// Decides alike whether the rule's path is checked, whether the rule is written and whether that
// is reported; the three must agree, or a rule could be written to an unchecked place.
bool writesRule(const TWLBService& s) { return s.MayReboot || !s.MayRestartUnits.empty(); }

}  // namespace

TServiceActionResult InstallServices(const std::optional<std::string>& account) {
    TServiceActionResult result;
    // With a SystemdRoot set there is no running manager to reload, so daemon-reload is left out;
    // enable still runs.
    const bool offline = !SystemdRoot().empty();
    for (auto* s : BuildServiceTable()) {
        std::string user, firmwareLeft;
        std::vector<std::string> folders;
        TLeftAloneList leftAlone;
        TUnitDescription unit;
        std::string error;
        bool ok = false;
        try {
            // Without /proc a program cannot know its own path, which the unit names.
            if (GetExeFileName().empty())
                throw Exception("-install needs /proc, where a program finds its own path (/proc/self/exe): mount it "
                                "with  mount -t proc proc /proc  and run -install again");
            // All the checks up to writableFolders come before the account is made and the folders
            // change hands, so a refusal leaves both untouched for this service.
            CheckProgramsAreRootsAlone(GetExeFileName(), SystemdRoot());
            CheckServiceFilesAreRootsAlone(s->ServiceName, writesRule(*s) ? PolkitRulePath(s->ServiceName) : "");
            std::string source;
            std::tie(user, source) = serviceAccount(*s, account);
            CheckUnitUserName(user);
            // Tested after the drop-in has had its say, so a drop-in that names root is refused as
            // well.
            if (IsRootAccount(user))
                throw Exception("The services never run as root (\"" + Printable(user) +
                                "\" has uid 0 or root's group): name an account of their own with -user NAME");
            if (const std::string group = GroupReachingRoot(user); !group.empty())
                throw Exception("The services never run in a group that reaches root's files, devices or powers (\"" +
                                user + "\" is in " + group + "): name an account of their own with -user NAME");
            std::printf("%s: runs as %s (%s)\n", s->ServiceName.c_str(), user.c_str(), Printable(source).c_str());
            const TInstallSetup setup = ReadInstallSetup();
            if (!setup.unread.empty())
                std::printf("%s: -install reads nothing of %sSetup.ini, which the services' user may write: %s\n",
                            s->ServiceName.c_str(), Printable(GetDataDir()).c_str(), Printable(setup.unread).c_str());
            if (!setup.serviceUser.empty())
                std::printf("%s: [Services] User in %sSetup.ini is ignored: the services' user may write that file\n",
                            s->ServiceName.c_str(), Printable(GetDataDir()).c_str());
            std::fflush(stdout);
            folders = writableFolders(setup.firmwareDir, firmwareLeft);
            // writeUnit reports by return value, so the callback turns its failure into an
            // exception, which the catch below puts into the outer error. The folders can be given
            // away only afterwards, when the account and its group exist.
            unit.group = EnsureSystemUser(user, "NidoraCore services",
                                          [](const std::string& path, const std::string& text) {
                                              if (std::string error; !writeUnit(path, text, error))
                                                  throw Exception(error);
                                          });
            leftAlone = GiveFoldersTo(folders, user, unit.group);
            // Reached only when nothing above raised; each later step tests ok first, so one
            // failure skips the rest and its message is kept.
            ok = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        unit.user = user;
        unit.supplementaryGroups = s->SupplementaryGroups;
        unit.sandboxed = true;
        // The same list that was given to the account, so what the sandbox lets the service write
        // and what it owns stay in step.
        unit.readWritePaths = folders;
        unit.deviceAllow = s->DeviceAllow;
        unit.nice = s->Nice;
        unit.name = s->ServiceName;
        unit.description = s->DisplayName.empty() ? s->ServiceName : s->DisplayName;
        unit.comment = Trim(s->Description);
        unit.execStart = GetExeFileName();
        unit.workingDirectory = GetProgramDir();
        for (const auto& d : s->Dependencies)
            if (!Trim(d).empty()) unit.requiredUnits.push_back(Trim(d));
        unit.restartOnFailure = s->RestartOnFailure;
        // Manual and disabled services are treated alike: neither is wanted by multi-user nor
        // enabled below.
        unit.wantedByMultiUser = s->StartType == stAutomatic;
        const std::string unitPath = UnitFilePath(s->ServiceName);
        const std::string rulePath = PolkitRulePath(s->ServiceName);
        try {
            ok = ok && writeUnit(unitPath, RenderUnitFile(unit), error);
            if (ok && writesRule(*s))
                ok = writeUnit(rulePath, RenderPolkitRule(user, s->MayRestartUnits, s->MayReboot), error);
        } catch (const std::exception& e) {
            ok = false;
            error = e.what();
        }
        if (ok && !offline) RunSystemctl({"daemon-reload"});  // fails harmlessly where systemd does not run
        if (ok && s->StartType == stAutomatic) {
            auto r = RunSystemctl({"enable", s->ServiceName + ".service"});
            if (!r.ok) {
                ok = false;
                error = Trim(r.output);
                result.errorCode = r.exitCode;
            }
        }
        if (!ok) {
            result.ok = false;
            result.serviceName = s->ServiceName;
            result.message = error;
            // A failure never leaves errorCode at 0: it is systemctl's exit code when enable
            // failed with one, else errno, else 1.
            if (result.errorCode == 0) result.errorCode = errno ? errno : 1;
            return result;
        }
        std::printf("%s: wrote %s (runs as %s, writes only to", s->ServiceName.c_str(), unitPath.c_str(), user.c_str());
        for (const auto& f : folders) std::printf(" %s", f.c_str());
        std::printf(")\n");
        if (!firmwareLeft.empty())
            std::printf("%s: left the firmware folder %s as it is: FirmwareFolder in Setup.ini places it outside the "
                        "data folder, and the services' user may write that file (the services only read it)\n",
                        s->ServiceName.c_str(), Printable(firmwareLeft).c_str());
        for (const auto& left : leftAlone.named)
            std::printf("%s: left %s as it is: %s\n", s->ServiceName.c_str(), Printable(left.path).c_str(),
                        left.why.c_str());
        if (leftAlone.more > 0)
            std::printf("%s: left %zu more as they are\n", s->ServiceName.c_str(), leftAlone.more);
        for (const auto& [file, owner] : clearOtherUsersSharedMemory(user))
            std::printf("%s: removed %s, left by %s, which %s could not use (the services make it anew)\n",
                        s->ServiceName.c_str(), file.c_str(), owner.c_str(), user.c_str());
        if (writesRule(*s))
            std::printf("%s: wrote %s (what %s may ask of the system)\n", s->ServiceName.c_str(), rulePath.c_str(),
                        user.c_str());
        std::fflush(stdout);
        // Runs only once this service is fully installed, and before the next one is begun.
        if (s->OnAfterInstall) s->OnAfterInstall(*s);
    }
    return result;
}

// Undoes the unit, its enabling and the polkit rule; the account and the ownership of the folders
// stay as install left them.
TServiceActionResult UninstallServices() {
    TServiceActionResult result;
    const bool offline = !SystemdRoot().empty();
    for (auto* s : BuildServiceTable()) {
        std::string unit = s->ServiceName + ".service";
        std::string path = UnitFilePath(s->ServiceName);
        // A service that is not installed counts as a failure and ends the walk, so the services
        // after it in the table are not touched.
        if (access(path.c_str(), F_OK) != 0) {
            result.ok = false;
            result.serviceName = s->ServiceName;
            result.errorCode = ENOENT;
            result.message = "The service \"" + s->ServiceName + "\" is not installed";
            return result;
        }
        // Stopping waits for the service, but not for ever.
        if (!offline) RunSystemctl({"stop", unit}, 60000);
        // Comes before the unlink because systemctl finds the unit, and the links to remove, by
        // its file. The outcome of stop and disable is not looked at: removing the file decides
        // success.
        RunSystemctl({"disable", unit});
        if (unlink(path.c_str()) != 0) {
            result.ok = false;
            result.serviceName = s->ServiceName;
            result.errorCode = errno;
            result.message = "Cannot remove \"" + path + "\": " + std::strerror(errno);
            return result;
        }
        // The result is ignored, as a service that asks nothing of the system has no rule file to
        // remove.
        unlink(PolkitRulePath(s->ServiceName).c_str());
        if (!offline) RunSystemctl({"daemon-reload"});
        if (s->OnAfterUninstall) s->OnAfterUninstall(*s);
    }
    return result;
}

bool StartServiceByName(const std::string& name, std::string* error) {
    // With --no-block systemctl returns once the job is queued, so true means the request was
    // accepted; a start handler that fails later does not show here.
    TSystemctlResult r = RunSystemctl({"start", "--no-block", name + ".service"});
    if (!r.ok && error) {
        *error = Trim(r.output);
        // systemctl may fail without printing anything; the caller still gets a text to show.
        if (error->empty()) *error = "systemctl ended with exit code " + std::to_string(r.exitCode);
    }
    return r.ok;
}

}  // namespace nc
