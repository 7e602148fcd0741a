/*
 * Runs the program that lies beside the test as a child process and follows it from outside,
 * through two named events, its windows and a text file of recorded lines. The constructor picks
 * the file and event names, start hands them to the child as environment variables, and the wait
 * functions block until the child signals or ends. Closing just posts a message, so waitExit has
 * to follow before the exit code can be read. The destructor ends a child that is still running
 * and then deletes the record file.
 */
#include "program_under_test.h"

#include <fstream>

namespace hosttest {
namespace {

// Generous: a first start of Wine's services can take a while on a busy machine.
constexpr DWORD kWaitMs = 60000;
// Shared by file and event names; with the process id it keeps the names of several objects in one
// test process apart.
int sequence = 0;

// Turns each char into one wchar_t, which is right for ASCII text only.
std::wstring widen(const char *text)
{
    std::wstring out;
    while (*text) {
        out += static_cast<wchar_t>(*text++);
    }
    return out;
}

} // namespace

std::wstring besideTest(const std::wstring &name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

std::wstring temporaryFile(const std::wstring &stem)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++sequence) + L".txt";
}

ProgramUnderTest::ProgramUnderTest()
    : m_record(temporaryFile(L"lw-record"))
    , m_events(L"Local\\lw-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++sequence))
{
    // Process ids are reused and the record is appended to, so a leftover file would mix old lines
    // into this run.
    DeleteFileW(m_record.c_str());
    // Manual-reset events stay set, so a wait that begins after the signal still succeeds. They
    // must exist before the child starts, because the test engine opens them and does not create
    // them.
    m_held = CreateEventW(nullptr, TRUE, FALSE, (m_events + L"-held").c_str());
    m_shown = CreateEventW(nullptr, TRUE, FALSE, (m_events + L"-shown").c_str());
}

ProgramUnderTest::~ProgramUnderTest()
{
    if (m_process.hProcess) {
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process.hProcess, 99);
            // Termination is asynchronous; the child has to be gone before its record file is
            // deleted.
            WaitForSingleObject(m_process.hProcess, kWaitMs);
        }
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }
    CloseHandle(m_held);
    CloseHandle(m_shown);
    DeleteFileW(m_record.c_str());
}

bool ProgramUnderTest::start()
{
    // The child inherits this process's variables, set for the start only.
    std::map<std::wstring, std::wstring> variables = environment;
    // Written after the copy, so these two win over entries of the same name in environment.
    variables[L"LW_TEST_ENGINE_RECORD"] = m_record;
    variables[L"LW_TEST_ENGINE_EVENTS"] = m_events;
    for (const auto &[name, value] : variables) {
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    const std::wstring program = besideTest(widen(LW_PROGRAM_NAME));
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const std::wstring folder = besideTest(L"");
    // CreateProcessW may write into the command line, hence the mutable buffer.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                        FALSE, 0, nullptr, folder.c_str(), &startup, &m_process);
    for (const auto &[name, value] : variables) {
        // A null value removes the variable, so one test's cues do not reach the next child.
        SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    return started != FALSE;
}

bool ProgramUnderTest::waitHeld()
{
    // The process handle ends the wait early when the child dies. If both are signalled the lower
    // index is reported, so an event set just before the exit still counts.
    HANDLE handles[] = {m_held, m_process.hProcess};
    return WaitForMultipleObjects(2, handles, FALSE, kWaitMs) == WAIT_OBJECT_0;
}

bool ProgramUnderTest::waitShown()
{
    HANDLE handles[] = {m_shown, m_process.hProcess};
    return WaitForMultipleObjects(2, handles, FALSE, kWaitMs) == WAIT_OBJECT_0;
}

HWND ProgramUnderTest::mainWindow() const
{
    struct Search
    {
        DWORD process;
        HWND found;
    } search{m_process.dwProcessId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto *search = reinterpret_cast<Search *>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[64];
            if (process == search->process && GetClassNameW(window, name, 64) &&
                std::wstring(name) == L"VELLUM_RUNNER_WIN32_WINDOW") {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ProgramUnderTest::viewWindow() const
{
    HWND main = mainWindow();
    return main ? FindWindowExW(main, nullptr, L"VellumTestView", nullptr) : nullptr;
}

void ProgramUnderTest::close()
{
    if (HWND window = mainWindow()) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

int ProgramUnderTest::waitExit()
{
    if (!m_process.hProcess || WaitForSingleObject(m_process.hProcess, kWaitMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return static_cast<int>(code);
}

int ProgramUnderTest::runToFirstFrameAndClose()
{
    // After a failure the child may still be running; the destructor ends it.
    if (!start() || !waitShown()) {
        return -1;
    }
    close();
    return waitExit();
}

std::vector<std::string> ProgramUnderTest::record() const
{
    std::vector<std::string> lines;
    std::ifstream file(m_record.c_str());
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ProgramUnderTest::recordOf(const std::string &prefix) const
{
    std::vector<std::string> lines;
    for (const std::string &line : record()) {
        // Searching backwards from position 0 can match only at the start of the line.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line.substr(prefix.size()));
        }
    }
    return lines;
}

} // namespace hosttest
