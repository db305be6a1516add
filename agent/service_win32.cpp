// The Windows service: TotemAgent under the service control manager, its
// registration, its event source and the access rights of its state folder.
#include <windows.h>
// These need windows.h before them.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <mutex>

#include "agent/service.h"
#include "link/windows_text.h"
#include "platform/log.h"
#include "platform/log_file.h"
#include "platform/state_dir.h"
#include "platform/utc_time.h"
#include "platform/windows_security.h"

namespace totem::agent {

namespace {

using totem::win::Utf8;
using totem::win::Wide;

constexpr wchar_t kDisplayName[] = L"Affichage Totem \u2013 service de la station";
constexpr wchar_t kDescription[] =
    L"Envoie les prix aux afficheurs de la station à leur heure, tient le journal des "
    L"échanges et sert la page de la station (http://127.0.0.1:8421/).";
// The last part of the key must be the source name OpenServiceLog gives to RegisterEventSourceW,
// or Windows finds no message table for the lines.
constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TotemAgent";
// Stopping finishes the exchange under way (at most two seconds) and the
// runtime's parts: the manager is told to wait this long before it worries.
constexpr DWORD kStopHintMs = 5000;
constexpr DWORD kStartHintMs = 30000;
// The one message of the program's message table: the line itself.
constexpr DWORD kLogLineEvent = 1;

// ServiceMain receives no pointer of ours, so RunAsService leaves the body here before starting
// the dispatcher. It is borrowed and must live until the dispatcher returns.
const ServiceBody* g_body = nullptr;
SERVICE_STATUS_HANDLE g_handle = nullptr;
std::mutex g_statusMutex;
SERVICE_STATUS g_status{};

// Fills and sends the status under one lock, because ServiceMain and OnControl report from
// different threads. The caller must not hold g_statusMutex, which is not recursive.
void Report(DWORD state, DWORD waitHint = 0, DWORD exitCode = NO_ERROR) {
    std::lock_guard lock(g_statusMutex);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // The manager reads the specific code only when the Win32 code is
    // ERROR_SERVICE_SPECIFIC_ERROR. A failed start passes 1 and is sent that way; a normal stop
    // sends zero in both.
    g_status.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    g_status.dwServiceSpecificExitCode = exitCode;
    g_status.dwWaitHint = waitHint;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    // The manager takes a growing checkpoint as progress; a settled state goes back to 0. A normal
    // run sends 1 for start pending, 0 for running, 1 for stop pending and 0 for stopped.
    g_status.dwCheckPoint = pending ? g_status.dwCheckPoint + 1 : 0;
    SetServiceStatus(g_handle, &g_status);
}

// Runs on the dispatcher's thread, so it only passes the request on; ServiceMain does the stopping
// in waitAndStop. A second stop finds the state no longer running and does not call requestStop
// again.
DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN: {
            {
                // The lock must end with this block: Report takes the same mutex, and holding it
                // longer would deadlock.
                std::lock_guard lock(g_statusMutex);
                // A stop before the runtime serves waits for the start to end.
                if (g_status.dwCurrentState != SERVICE_RUNNING) return NO_ERROR;
            }
            // Reported before requestStop: once asked, ServiceMain may report SERVICE_STOPPED at
            // any moment, and a pending state sent after that would replace it.
            Report(SERVICE_STOP_PENDING, kStopHintMs);
            g_body->requestStop(control == SERVICE_CONTROL_STOP
                                    ? "arrêt demandé par le gestionnaire de services"
                                    : "arrêt de Windows");
            return NO_ERROR;
        }
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The dispatcher calls this on a thread of its own, which stays in waitAndStop until the runtime
// ends. The handler is registered first, because no status can be sent without its handle.
void WINAPI ServiceMain(DWORD, wchar_t**) {
    g_handle = RegisterServiceCtrlHandlerExW(platform::win::kServiceName, OnControl, nullptr);
    if (g_handle == nullptr) return;
    Report(SERVICE_START_PENDING, kStartHintMs);
    const auto started = g_body->start();
    if (!started) {
        // The reason is in the log; the manager's recovery starts us again.
        Report(SERVICE_STOPPED, 0, 1);
        return;
    }
    Report(SERVICE_RUNNING);
    g_body->waitAndStop();
    // Logged before the last report, because the process may end as soon as the manager hears
    // SERVICE_STOPPED.
    platform::LogLine("arrêté, le gestionnaire de services est prévenu");
    Report(SERVICE_STOPPED);
}

std::string SystemText(DWORD err) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function writes the address of its own buffer through the pointer,
    // hence the cast and the LocalFree. For a code without text the pointer stays null and only
    // the number is shown.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text != nullptr ? text : L"";
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return Utf8(message) + " (" + std::to_string(err) + ")";
}

// Reads the last error, so nothing that may change it can come between the failing call and this
// one. Callers that must clean up first build the error before, or put the code back.
tl::unexpected<Error> Failed(const std::string& what) {
    return Fail(Code::Service, what + " : " + SystemText(GetLastError()));
}

// The state folder: SYSTEM and the Administrators have it all, the service
// may change what is inside, the users of the PC may read (totem-journal).
// Nobody else may write; what is created inside inherits the same rights.
Result<void> ProtectStateFolder(const std::string& folder) {
    // The SID is derived from the service's name alone, so the rights can be granted before the
    // service exists: InstallService calls this before CreateServiceW.
    const auto service = platform::win::ServiceSid(platform::win::kServiceName);
    if (!service) return Fail(Code::Service, "SID du service incalculable");
    // The parent comes first, since CreateDirectoryW makes only the last level. Folders already
    // there are accepted, so installing again works.
    for (const std::string& dir : {folder, folder + "\\logs"}) {
        if (!CreateDirectoryW(Wide(dir).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Failed(dir);
    }
    // P cuts the folder off from its parent's rights, and OICI passes each entry on to the files
    // and subfolders.
    const std::wstring sddl = L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;" +
                              platform::win::SidToString(*service) + L")(A;OICI;0x1200a9;;;BU)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return Failed("droits du dossier");
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring path = Wide(folder);
    const DWORD r =
        SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
    // The dacl points into the descriptor, so the descriptor is freed only after the rights are
    // set.
    LocalFree(descriptor);
    if (r != ERROR_SUCCESS) {
        // SetNamedSecurityInfoW returns its error without setting the last error, which is where
        // Failed looks for it.
        SetLastError(r);
        return Failed(folder);
    }
    return {};
}

Result<void> RegisterEventSource(const std::wstring& program) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return Failed("source du journal d'événements");
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // The program carries the message table that shows each line as written.
    const bool ok =
        RegSetValueExW(
            key, L"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
            static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                       sizeof types) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!ok) return Failed("source du journal d'événements");
    return {};
}

// Delayed automatic start, restarts on failure, its own SID (for the
// folder's rights), its description. What this system's manager does not
// know (an older Windows, Wine) is named in the report, not a failure.
Result<std::string> Configure(SC_HANDLE service) {
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
    // Delays are in milliseconds: 5 s after the first failure, 30 s after the second, 60 s after
    // the third and later ones. The count returns to zero after 86400 seconds, one day, without a
    // failure.
    SC_ACTION restarts[3] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{86400, nullptr, nullptr, 3, restarts};
    // Also when the service stops by itself with an error, not only on a crash.
    SERVICE_FAILURE_ACTIONS_FLAG onError{TRUE};
    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    const struct {
        DWORD level;
        void* info;
        const char* what;
    } steps[] = {
        {SERVICE_CONFIG_DESCRIPTION, &description, "description"},
        {SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed, "démarrage différé"},
        {SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "redémarrage après une panne"},
        {SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onError, "redémarrage après une erreur"},
        {SERVICE_CONFIG_SERVICE_SID_INFO, &sid, "SID du service"},
    };
    std::string unknown;
    // An unknown level is noted and the next step goes on; another error ends the function,
    // keeping the steps already done. If two are unknown the result reads "démarrage différé, SID
    // du service"; it is empty when all were accepted.
    for (const auto& s : steps) {
        if (ChangeServiceConfig2W(service, s.level, s.info)) continue;
        if (GetLastError() != ERROR_INVALID_LEVEL) return Failed(s.what);
        unknown += std::string(unknown.empty() ? "" : ", ") + s.what;
    }
    return unknown;
}

}  // namespace

// Blocks for the whole life of the service. The flag is false only when the process was not
// started by the manager; another dispatcher failure sets it to true and returns 1.
int RunAsService(const ServiceBody& body, bool* underManager) {
    g_body = &body;
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<wchar_t*>(platform::win::kServiceName), ServiceMain}, {nullptr, nullptr}};
    // Returns once the service has stopped.
    if (StartServiceCtrlDispatcherW(table)) {
        *underManager = true;
        return 0;
    }
    *underManager = GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    return 1;
}

// Can be run again over an existing installation. The folder's rights and the event source come
// before the registration, so a failure in either leaves the service's registration as it was.
Result<std::string> InstallService(const std::string& programPath,
                                   const std::string& givenConfigPath) {
    const std::string configPath = platform::NativePath(givenConfigPath);
    const std::string folder = platform::SystemStateDir();
    if (folder.empty()) return Fail(Code::Service, "pas de dossier ProgramData");
    if (auto protectedFolder = ProtectStateFolder(folder); !protectedFolder)
        return tl::unexpected(protectedFolder.error());
    const std::wstring program = Wide(programPath);
    if (auto source = RegisterEventSource(program); !source) return tl::unexpected(source.error());

    // Both paths are quoted because they may hold spaces: the manager could otherwise cut a path
    // under "Program Files" at the space.
    const std::wstring command =
        L"\"" + program + L"\" --service --config \"" + Wide(configPath) + L"\"";
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) return Failed("gestionnaire de services (lancez en administrateur)");
    // A COM port needs no more than the local service account.
    SC_HANDLE service = CreateServiceW(
        manager, platform::win::kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
        nullptr, nullptr, nullptr, L"NT AUTHORITY\\LocalService", nullptr);
    bool updated = false;
    // Installing over an existing service rewrites its settings, so a new program or configuration
    // path is taken in. The flag is true only if opening and changing both succeeded.
    if (service == nullptr && GetLastError() == ERROR_SERVICE_EXISTS) {
        service = OpenServiceW(manager, platform::win::kServiceName, SERVICE_ALL_ACCESS);
        updated =
            service != nullptr &&
            ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                 SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                 L"NT AUTHORITY\\LocalService", nullptr, kDisplayName);
        if (service != nullptr && !updated) {
            // Closing the handle may change the last error, so it is kept for Failed below; the
            // null service then follows the same path as a failed creation.
            const DWORD err = GetLastError();
            CloseServiceHandle(service);
            service = nullptr;
            SetLastError(err);
        }
    }
    if (service == nullptr) {
        const auto failed = Failed("service TotemAgent");
        CloseServiceHandle(manager);
        return failed;
    }
    const auto configured = Configure(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!configured) return tl::unexpected(configured.error());
    std::string report =
        std::string(updated ? "service TotemAgent mis à jour" : "service TotemAgent installé") +
        " (réglages : " + configPath + ", journal et traces : " + folder +
        ") ; démarrez-le : sc start TotemAgent";
    if (!configured->empty())
        report += "\nce gestionnaire de services ne prend pas en charge : " + *configured;
    return report;
}

Result<std::string> UninstallService() {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return Failed("gestionnaire de services (lancez en administrateur)");
    const SC_HANDLE service = OpenServiceW(manager, platform::win::kServiceName,
                                           SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (service == nullptr) {
        const auto failed = Failed("service TotemAgent");
        CloseServiceHandle(manager);
        return failed;
    }
    // Stopped first: the exchange under way ends, the port is released.
    SERVICE_STATUS status{};
    // This fails when the service is not running, and the wait is skipped. Otherwise it polls at
    // most 100 times 100 ms, about ten seconds; after that the deletion is still requested, and
    // Windows completes it once the service has stopped and its handles are closed.
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        for (int i = 0; i < 100 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
            Sleep(100);
            if (!QueryServiceStatus(service, &status)) break;
        }
    }
    const bool deleted = DeleteService(service) != 0;
    // The error is built before the handles are closed, while the last error is still that of
    // DeleteService.
    const auto failed = deleted ? Result<std::string>() : Failed("suppression");
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!deleted) return failed;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey);
    return "service TotemAgent supprimé ; " + platform::SystemStateDir() +
           " est gardé (le journal est la preuve de la station)";
}

// Sends the log lines to a file and, for warnings and errors, to the Windows event log too. The
// folders are created here as well, since a configured stateDir may differ from the one
// InstallService prepares.
void OpenServiceLog(const std::string& stateDir) {
    const std::string logs = platform::PathIn(stateDir, "logs");
    CreateDirectoryW(Wide(platform::NativePath(stateDir)).c_str(), nullptr);
    CreateDirectoryW(Wide(logs).c_str(), nullptr);
    auto file =
        std::make_shared<platform::LogFile>(platform::PathIn(logs, "totem-agent.log"), 1000000, 5);
    const HANDLE events = RegisterEventSourceW(nullptr, platform::win::kServiceName);
    // The sink owns a share of the file and a copy of the event handle, so both outlive this
    // function. Without an event source the file still gets every line.
    platform::SetLogSink([file, events](platform::LogLevel level, const std::string& text) {
        file->Append(platform::FormatUtc(platform::SystemNow()) + " " + text);
        if (events == nullptr || level == platform::LogLevel::Info) return;
        std::wstring line = Wide(text);
        while (!line.empty() && line.back() == L'\n') line.pop_back();
        const wchar_t* strings[] = {line.c_str()};
        ReportEventW(
            events,
            level == platform::LogLevel::Error ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE, 0,
            kLogLineEvent, nullptr, 1, 0, strings, nullptr);
    });
}

std::string OwnProgramPath() {
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return Utf8(std::wstring(path, n));
}

}  // namespace totem::agent
