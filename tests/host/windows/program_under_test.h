// Starts Ledgerwick.exe (beside the test) with the test engine's cues, finds
// its window, and reads back what the test engine recorded.
#pragma once

#include <map>
#include <string>
#include <vector>
#include <windows.h>

namespace hosttest {

class ProgramUnderTest
{
public:
    // Engine cues and other variables for the program (LW_TEST_ENGINE_* etc.).
    std::map<std::wstring, std::wstring> environment;
    // The command line after the program name, as the shell would give it.
    std::wstring arguments;

    ProgramUnderTest();
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest &) = delete;
    ProgramUnderTest &operator=(const ProgramUnderTest &) = delete;

    bool start();
    // Waits for "<events>-held" or "<events>-shown" from the test engine.
    bool waitHeld();
    bool waitShown();
    // The program's main window (class VELLUM_RUNNER_WIN32_WINDOW).
    HWND mainWindow() const;
    // The engine's view inside it.
    HWND viewWindow() const;
    // Closes the main window like the user does and waits for the process.
    void close();
    // The exit code once the process has ended, -1 when it has not in time.
    int waitExit();
    // Starts, waits for the first frame, closes: the exit code, or -1 when the
    // program did not start or show.
    int runToFirstFrameAndClose();

    std::vector<std::string> record() const;
    // The lines that begin with the prefix, without it.
    std::vector<std::string> recordOf(const std::string &prefix) const;
    std::wstring recordPath() const { return m_record; }

private:
    PROCESS_INFORMATION m_process{};
    std::wstring m_record;
    std::wstring m_events;
    HANDLE m_held = nullptr;
    HANDLE m_shown = nullptr;
};

// Absolute path of a file beside the test program.
std::wstring besideTest(const std::wstring &name);
std::wstring temporaryFile(const std::wstring &stem);

} // namespace hosttest
