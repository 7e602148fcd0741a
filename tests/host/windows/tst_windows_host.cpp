// The Windows program under Wine: started as a process, driven through its
// window with messages, observed through the test engine's record.
#include "program_under_test.h"
#include "system_timezone.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <windows.h>

using hosttest::ProgramUnderTest;

namespace {

// Must equal the test engine's constant of the same name, because the bare number travels between
// the processes.
constexpr UINT kReleaseFrame = WM_APP + 2;

// Uses the same form as the record, two lower-case digits per byte, so {0x0a, 0xff} gives 0aff and
// can be compared directly.
std::string hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

RECT windowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Takes the monitor the window is on, or the nearest one, without the taskbar's share.
RECT workAreaOf(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// The "AppsUseLightTheme" value of the current user, restored afterwards.
class ThemeSetting
{
public:
    // Remembers the value at construction, so the object has to exist before the first write or
    // remove. The destructor also runs when an ASSERT leaves the test early.
    ThemeSetting() { m_saved = read(); }
    ~ThemeSetting()
    {
        if (m_saved) {
            write(*m_saved);
        } else {
            remove();
        }
    }
    // An absent value and one that is not a DWORD both give nullopt.
    static std::optional<DWORD> read()
    {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &value,
                         &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return value;
    }
    static void write(DWORD value)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &value, sizeof(value));
    }
    static void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue); }

private:
    static constexpr wchar_t kKey[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr wchar_t kValue[] = L"AppsUseLightTheme";
    std::optional<DWORD> m_saved;
};

// A file that cannot be opened gives no lines, the same as an empty one, so a program that never
// wrote a trace compares equal to an empty list.
std::vector<std::string> readLines(const std::wstring &path)
{
    std::vector<std::string> lines;
    FILE *file = _wfopen(path.c_str(), L"rb");
    if (!file) {
        return lines;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), file)) {
        std::string line(buffer);
        // The file is opened in binary mode, so both kinds of line ending are stripped here.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    std::fclose(file);
    return lines;
}

} // namespace

// --- start, first frame, close ---------------------------------------------

TEST(WindowsHostStart, OpensCentredAt96DpiShowsOnFirstFrameAndClosesWithZero)
{
    ProgramUnderTest program;
    // Fixes the DPI so that the expected size does not depend on the machine.
    program.environment[L"LW_TEST_ENGINE_DPI"] = L"96";
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitShown());

    HWND window = program.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    const RECT work = workAreaOf(window);
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    // On a smaller work area the window would be shrunk to fit and the exact numbers below would
    // not apply.
    if (workWidth >= 450 && workHeight >= 1010) {
        const RECT rect = windowRect(window);
        EXPECT_EQ(rect.right - rect.left, 450);
        EXPECT_EQ(rect.bottom - rect.top, 1010);
        // With a work area of 1920 x 1080 the window lands at (1920 - 450) / 2 = 735 and (1080 -
        // 1010) / 2 = 35.
        EXPECT_EQ(rect.left, work.left + (workWidth - 450) / 2);
        EXPECT_EQ(rect.top, work.top + (workHeight - 1010) / 2);
    } else {
        ADD_FAILURE() << "the screen's work area is smaller than 450 x 1010";
    }

    // The engine's view fills the client area.
    RECT client{};
    GetClientRect(window, &client);
    RECT view{};
    GetWindowRect(program.viewWindow(), &view);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    EXPECT_EQ(view.right - view.left, client.right);
    EXPECT_EQ(view.bottom - view.top, client.bottom);

    // The paths are relative; start sets the program's folder as the working directory.
    EXPECT_EQ(program.recordOf("project "),
              std::vector<std::string>{"data\\vellum_assets|data\\icudtl.dat|data\\app.so|(null)"});
    // The engine starts on a thread that is a COM single-threaded apartment.
    EXPECT_EQ(program.recordOf("com "), std::vector<std::string>{"apartment"});
    // Hidden before the next-frame callback and visible after it, so it is the callback that shows
    // the window.
    EXPECT_EQ(program.recordOf("frame "),
              std::vector<std::string>{"visible-before=0 visible-after=1"});

    program.close();
    EXPECT_EQ(program.waitExit(), 0);
    // The prefix is the whole line and leaves an empty rest, so the number of matches is what
    // counts.
    EXPECT_EQ(program.recordOf("controller-destroyed").size(), 1u);
}

TEST(WindowsHostStart, StaysHiddenUntilTheEngineDrawsItsFirstFrame)
{
    ProgramUnderTest program;
    // Makes the engine set "-held" where it would otherwise post the first frame.
    program.environment[L"LW_TEST_ENGINE_HOLD_FRAME"] = L"1";
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitHeld());
    // The window search also finds hidden windows, so this works before the first frame.
    HWND window = program.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    // Goes to the view, not the main window, because the view's procedure turns it into a frame.
    PostMessageW(program.viewWindow(), kReleaseFrame, 0, 0);
    ASSERT_TRUE(program.waitShown());
    EXPECT_TRUE(IsWindowVisible(window));
    program.close();
    EXPECT_EQ(program.waitExit(), 0);
}

TEST(WindowsHostStart, RegistersThePluginsInOrder)
{
    ProgramUnderTest program;
    ASSERT_EQ(program.runToFirstFrameAndClose(), 0);

    // The three kinds of line are gathered in one list because their order among each other is
    // being tested; separate recordOf calls would lose it.
    std::vector<std::string> registration;
    for (const std::string &line : program.record()) {
        if (line.rfind("registrar ", 0) == 0 || line.rfind("register ", 0) == 0 ||
            line.rfind("handler ", 0) == 0) {
            registration.push_back(line);
        }
    }
    // Each registrar is requested directly before its plugin registers. The last word of a
    // "register" line is the name read back from the registrar, so a registrar handed to the wrong
    // plugin would show up.
    const std::vector<std::string> expected{
        "registrar firestore",
        "register FirestorePluginRegister firestore",
        "registrar firebase_auth",
        "register FirebaseAuthPluginRegister firebase_auth",
        "registrar firebase_core",
        "register FirebaseCorePluginRegister firebase_core",
        "registrar protected_storage",
        "register ProtectedStoragePluginRegister protected_storage",
        "registrar local_auth",
        "register LocalAuthPluginRegister local_auth",
        "registrar permissions",
        "register PermissionsPluginRegister permissions",
        "registrar share",
        "register SharePluginRegister share",
        "registrar url_launcher",
        "register UrlLauncherPluginRegister url_launcher",
        // The program's own answer to the app's time-zone query.
        "registrar system_timezone",
        "handler system_timezone ledgerwick_tally/system_timezone",
    };
    EXPECT_EQ(registration, expected);
}

TEST(WindowsHostStart, FailingViewCreationEndsWithOneAndShowsNothing)
{
    ProgramUnderTest program;
    program.environment[L"LW_TEST_ENGINE_FAIL_VIEW"] = L"1";
    ASSERT_TRUE(program.start());
    // The program has to end by itself here; no close is sent.
    EXPECT_EQ(program.waitExit(), 1);
    // Creation was tried once, and the missing registrar lines show that no plugin was registered
    // after it failed.
    EXPECT_EQ(program.recordOf("controller ").size(), 1u);
    EXPECT_TRUE(program.recordOf("frame").empty());
    EXPECT_TRUE(program.recordOf("registrar").empty());
}

TEST(WindowsHostStart, EndsWithTheExitCodeTheAppAskedFor)
{
    ProgramUnderTest program;
    // The engine posts the close itself after the first frame, so the test just waits for the
    // exit.
    program.environment[L"LW_TEST_ENGINE_EXIT_CODE"] = L"7";
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.waitExit(), 7);
}

TEST(WindowsHostStart, ScalesByTheMonitorDpiAndFitsTheWorkArea)
{
    ProgramUnderTest program;
    program.environment[L"LW_TEST_ENGINE_DPI"] = L"144";
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitShown());
    HWND window = program.mainWindow();
    ASSERT_NE(window, nullptr);
    const RECT work = workAreaOf(window);
    if (work.left != 0 || work.top != 0 || work.right != 1920 || work.bottom != 1080) {
        // Ends the program in the normal way before skipping; otherwise the destructor would have
        // to terminate it.
        program.close();
        GTEST_SKIP() << "needs a 1920 x 1080 work area at the origin";
    }
    // 675 x 1515 at 144 DPI, shrunk by 1080 / 1515 and centred.
    const RECT rect = windowRect(window);
    // 675 * 1080 / 1515 is 481.2, cut to 481. The left edge is (1920 - 481) / 2 = 719.5, cut to
    // 719.
    EXPECT_EQ(rect.right - rect.left, 481);
    EXPECT_EQ(rect.bottom - rect.top, 1080);
    EXPECT_EQ(rect.left, 719);
    EXPECT_EQ(rect.top, 0);
    program.close();
    EXPECT_EQ(program.waitExit(), 0);
}

// --- arguments ---------------------------------------------------------------

struct ArgumentCase
{
    // Also the suffix of the test's name, where GoogleTest accepts letters, digits and
    // underscores.
    const char *name;
    std::wstring commandLine;
    std::vector<std::string> hexArguments; // UTF-8 bytes the engine got
};

// GoogleTest calls this to print a parameter in its messages; without it the raw bytes of the
// struct would appear.
void PrintTo(const ArgumentCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowsHostArguments : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P(WindowsHostArguments, ReachTheEngineAsUtf8)
{
    ProgramUnderTest program;
    // Appended to the command line as it stands, so quotes in a case are split by the program's
    // own parsing.
    program.arguments = GetParam().commandLine;
    ASSERT_EQ(program.runToFirstFrameAndClose(), 0);
    // The count is checked on its own as well, so a dropped or added argument is seen even when
    // its text is empty.
    EXPECT_EQ(program.recordOf("argc "),
              std::vector<std::string>{std::to_string(GetParam().hexArguments.size())});
    EXPECT_EQ(program.recordOf("arg "), GetParam().hexArguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsHostArguments,
    ::testing::Values(ArgumentCase{"none", L"", {}}, ArgumentCase{"two", L"a b", {"61", "62"}},
                      ArgumentCase{"quoted", L"\"x y\" z", {"782079", "7a"}},
                      ArgumentCase{"non_ascii", L"\u00e9 \u20ac", {"c3a9", "e282ac"}},
                      // An unpaired surrogate cannot be UTF-8: an empty text, in its place.
                      ArgumentCase{
                          "unpaired_surrogate", std::wstring(L"a \xD800 b"), {"61", "", "62"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- sizing and maximising, on one running program ---------------------------

class WindowsHostWindow : public ::testing::Test
{
protected:
    // Starts one program for the whole suite, so a test must leave the window fit for the next. A
    // failed ASSERT leaves just this function; SetUp then looks for the window again and fails
    // each test that finds none.
    static void SetUpTestSuite()
    {
        program = new ProgramUnderTest;
        program->environment[L"LW_TEST_ENGINE_DPI"] = L"96";
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitShown());
    }
    static void TearDownTestSuite()
    {
        program->close();
        // Waits before the delete, because the destructor would terminate a program that is still
        // running.
        EXPECT_EQ(program->waitExit(), 0);
        delete program;
        program = nullptr;
    }
    void SetUp() override
    {
        window = program ? program->mainWindow() : nullptr;
        ASSERT_NE(window, nullptr);
    }

    // The derived sizing and maximising suites use this same pointer. That works because suites
    // run one after the other and each teardown resets it to null.
    static ProgramUnderTest *program;
    HWND window = nullptr;
};

ProgramUnderTest *WindowsHostWindow::program = nullptr;

TEST_F(WindowsHostWindow, FontChangeMakesTheEngineReloadSystemFonts)
{
    // The program is shared, so the record may already hold such lines; only the increase is
    // checked. SendMessageW returns after the window has handled the message, so the new line is
    // already written.
    const size_t before = program->recordOf("reload-fonts").size();
    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(program->recordOf("reload-fonts").size(), before + 1);
}

struct SizingCase
{
    const char *name;
    // One of the WMSZ_ values, naming the border or corner being dragged.
    WPARAM edge;
    int width;  // proposed
    int height; // proposed
    int expectedWidth;
    int expectedHeight;
};

void PrintTo(const SizingCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowsHostSizing : public WindowsHostWindow, public ::testing::WithParamInterface<SizingCase>
{
};

// Proposes a rectangle as a drag would and checks what the program makes of it. The window itself
// is not resized, so the cases do not affect each other.
TEST_P(WindowsHostSizing, KeepsSixToThirteenAroundTheProposedCentre)
{
    const SizingCase &c = GetParam();
    const RECT start = windowRect(window);
    RECT proposed{start.left, start.top, start.left + c.width, start.top + c.height};
    // Taken before the message is sent, because the program overwrites the rectangle.
    const int centreX = (proposed.left + proposed.right) / 2;
    const int centreY = (proposed.top + proposed.bottom) / 2;
    // Sent, not posted: the rectangle travels with the message and comes back.
    EXPECT_EQ(SendMessageW(window, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&proposed)), 0);
    EXPECT_EQ(proposed.right - proposed.left, c.expectedWidth);
    EXPECT_EQ(proposed.bottom - proposed.top, c.expectedHeight);
    // Rebuilt around the proposed rectangle's centre.
    EXPECT_EQ(proposed.left, centreX - c.expectedWidth / 2);
    EXPECT_EQ(proposed.top, centreY - c.expectedHeight / 2);
}

// The width is the height times 6 / 13, and both are halved in whole numbers around the centre. A
// height of 500 is raised to 700, giving 323 and then 2 * 161 = 322. For 1301 the width is 600 and
// the height 2 * 650 = 1300. For 1010 the width is 466, whatever was proposed.
INSTANTIATE_TEST_SUITE_P(Table, WindowsHostSizing,
                         ::testing::Values(
                             // Below the minimum height: 700, and 323 wide before the halving.
                             SizingCase{"height_500", WMSZ_BOTTOM, 450, 500, 322, 700},
                             SizingCase{"height_1300", WMSZ_BOTTOM, 450, 1300, 600, 1300},
                             // Odd sizes lose one pixel to the halving.
                             SizingCase{"height_1301", WMSZ_BOTTOM, 450, 1301, 600, 1300},
                             // Dragging only a side does not change the size: the height decides.
                             SizingCase{"side_only", WMSZ_RIGHT, 900, 1010, 466, 1010}),
                         [](const auto &info) { return std::string(info.param.name); });

struct MaximiseCase
{
    const char *name;
    UINT message;
    WPARAM wparam;
};

void PrintTo(const MaximiseCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowsHostMaximise : public WindowsHostWindow,
                            public ::testing::WithParamInterface<MaximiseCase>
{
};

TEST_P(WindowsHostMaximise, LeavesTheSizeAsItWas)
{
    const RECT before = windowRect(window);
    // The two WM_SYSCOMMAND cases carry no position; the double-click needs a point that really
    // lies on the caption.
    LPARAM lparam = 0;
    if (GetParam().message == WM_NCLBUTTONDBLCLK) {
        // A point on the caption, in screen coordinates.
        lparam = MAKELPARAM((before.left + before.right) / 2,
                            before.top + GetSystemMetrics(SM_CYFRAME) + 4);
    }
    // Returns once the message has been handled, so the rectangle can be read at once.
    SendMessageW(window, GetParam().message, GetParam().wparam, lparam);
    const RECT after = windowRect(window);
    EXPECT_FALSE(IsZoomed(window));
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

// Windows uses the low four bits of a WM_SYSCOMMAND value itself, so a comparison with plain
// SC_MAXIMIZE would miss the second case.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsHostMaximise,
    ::testing::Values(
        MaximiseCase{"system_menu", WM_SYSCOMMAND, SC_MAXIMIZE},
        // The caption's double-click sends SC_MAXIMIZE with HTCAPTION in the low bits.
        MaximiseCase{"caption_command", WM_SYSCOMMAND, SC_MAXIMIZE | HTCAPTION},
        MaximiseCase{"caption_double_click", WM_NCLBUTTONDBLCLK, HTCAPTION}),
    [](const auto &info) { return std::string(info.param.name); });

// --- title bar theme -----------------------------------------------------------

struct ThemeCase
{
    const char *name;
    // nullopt stands for a value that is absent from the registry.
    std::optional<DWORD> appsUseLightTheme;
    std::vector<std::string> requests; // recorded title-bar requests
};

void PrintTo(const ThemeCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowsHostTheme : public ::testing::TestWithParam<ThemeCase>
{
protected:
    // A fixture member, so the user's setting is saved before the test body changes it and put
    // back after the test.
    ThemeSetting saved;
};

TEST_P(WindowsHostTheme, FollowsTheUsersAppTheme)
{
    if (GetParam().appsUseLightTheme) {
        ThemeSetting::write(*GetParam().appsUseLightTheme);
    } else {
        ThemeSetting::remove();
    }
    ProgramUnderTest program;
    // Handed to the program through the environment and read back for the title-bar requests.
    const std::wstring trace = hosttest::temporaryFile(L"lw-dwm");
    program.environment[L"LW_TEST_DWM_TRACE"] = trace;
    // The program has ended before the trace is read, so no further lines can follow.
    ASSERT_EQ(program.runToFirstFrameAndClose(), 0);
    EXPECT_EQ(readLines(trace), GetParam().requests);
    DeleteFileW(trace.c_str());
}

// The last number is the inverse of the setting: 0 for the light theme asks for 1, and 1 asks for
// 0. With no value, no request is expected at all.
INSTANTIATE_TEST_SUITE_P(Table, WindowsHostTheme,
                         ::testing::Values(ThemeCase{"dark", 0, {"DwmSetWindowAttribute 20 1"}},
                                           ThemeCase{"light", 1, {"DwmSetWindowAttribute 20 0"}},
                                           ThemeCase{"missing", std::nullopt, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WindowsHostThemeChange, ColourisationChangeAppliesTheNewSetting)
{
    ThemeSetting saved;
    // Set before the start, because the program applies the setting once on its own while
    // starting; that is the first expected line.
    ThemeSetting::write(1);
    ProgramUnderTest program;
    const std::wstring trace = hosttest::temporaryFile(L"lw-dwm");
    program.environment[L"LW_TEST_DWM_TRACE"] = trace;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitShown());

    // The registry is written before the message is sent, as the message does not carry the new
    // setting. SendMessageW waits for the handling, so the next write cannot overtake it. Light,
    // dark, light gives 0, 1, 0.
    ThemeSetting::write(0);
    SendMessageW(program.mainWindow(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ThemeSetting::write(1);
    SendMessageW(program.mainWindow(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    program.close();
    ASSERT_EQ(program.waitExit(), 0);
    EXPECT_EQ(readLines(trace),
              (std::vector<std::string>{"DwmSetWindowAttribute 20 0", "DwmSetWindowAttribute 20 1",
                                        "DwmSetWindowAttribute 20 0"}));
    DeleteFileW(trace.c_str());
}

// --- the time-zone channel -------------------------------------------------------

struct ChannelCase
{
    const char *name;
    // Wide, because it becomes part of an environment variable set with the wide API.
    const wchar_t *method;
    std::vector<uint8_t> reply;
};

void PrintTo(const ChannelCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowsHostTimezoneChannel : public ::testing::TestWithParam<ChannelCase>
{
};

TEST_P(WindowsHostTimezoneChannel, AnswersTheAppsQuery)
{
    // Wine takes the system's zone from the Unix TZ of the whole run (ctest sets it).
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    GetDynamicTimeZoneInformation(&zone);
    // The key name is not translated, unlike the display names, so it can be compared on a system
    // in any language.
    if (std::wstring(zone.TimeZoneKeyName) != L"Pacific Standard Time") {
        GTEST_SKIP() << "run with TZ=America/Los_Angeles";
    }
    ProgramUnderTest program;
    // Has the channel|method form that the test engine splits at the bar.
    program.environment[L"LW_TEST_ENGINE_CALL"] =
        std::wstring(L"ledgerwick_tally/system_timezone|") + GetParam().method;
    ASSERT_EQ(program.runToFirstFrameAndClose(), 0);
    // The prefix ends after the channel and its space, which leaves the hex of the answer. A
    // missing handler or answer would leave a word there and fail the comparison.
    EXPECT_EQ(program.recordOf("reply ledgerwick_tally/system_timezone "),
              std::vector<std::string>{hex(GetParam().reply)});
}

// An unknown method must still be answered, with an error that names it, and not be left without a
// reply.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsHostTimezoneChannel,
    ::testing::Values(ChannelCase{"zone", L"getSystemTimeZone",
                                  host::channel_codec::encodeSuccess("America/Los_Angeles")},
                      ChannelCase{"other_method", L"setSystemTimeZone",
                                  host::channel_codec::encodeError(
                                      "unimplemented", "No such method: setSystemTimeZone")}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the program file: exports and resources ------------------------------------------

class WindowsProgramFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = hosttest::besideTest(L"Ledgerwick.exe");
        // Maps the file for its resources without running any of its code.
        module = LoadLibraryExW(path.c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there is nothing to free.
        if (module) {
            FreeLibrary(module);
        }
    }
    // Returns a copy of the bytes, so the result outlives the module; a resource that is not found
    // gives an empty string.
    std::string resource(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC found = FindResourceW(module, name, type);
        if (!found) {
            return {};
        }
        const auto *data = static_cast<const char *>(LockResource(LoadResource(module, found)));
        return std::string(data, SizeofResource(module, found));
    }

    std::wstring path;
    HMODULE module = nullptr;
};

TEST_F(WindowsProgramFile, ExportsTheLinkedInPluginEntryPoints)
{
    // The handle from SetUp is a data mapping, which GetProcAddress cannot search. This second
    // load maps the file as an image but neither loads its imports nor runs its entry point.
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(image, nullptr);
    for (const char *entry :
         {"FirestorePluginRegister", "FirebaseAuthPluginRegister", "FirebaseCorePluginRegister"}) {
        EXPECT_NE(reinterpret_cast<void *>(GetProcAddress(image, entry)), nullptr) << entry;
    }
    FreeLibrary(image);
}

// An icon group is a 6-byte header, with the count at offset 4, followed by 14 bytes per image;
// six images make 6 + 84 = 90 bytes.
TEST_F(WindowsProgramFile, IconGroupHoldsSixPngSizes)
{
    const std::string group =
        resource(MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    uint16_t count = 0;
    std::memcpy(&count, group.data() + 4, 2);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (uint16_t i = 0; i < count; ++i) {
        const char *entry = group.data() + 6 + 14 * i;
        // Read as unsigned, since 128 would be negative in a signed char.
        const int width = static_cast<uint8_t>(entry[0]);
        // The width has a single byte, so 256 is stored as 0.
        sizes.push_back(width == 0 ? 256 : width);
        uint16_t id = 0;
        // The last two bytes of an entry are the id of the RT_ICON resource that holds the image.
        std::memcpy(&id, entry + 12, 2);
        const std::string image = resource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)); // RT_ICON
        // The eight bytes are the PNG signature, which tells these images from bitmap icons.
        EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8))
            << "icon " << sizes.back();
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}

TEST_F(WindowsProgramFile, ManifestAsksForPerMonitorDpiAndWindows10)
{
    const std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    // The parts are searched as plain text, so a change of quotes or spacing in the manifest fails
    // the test even when its meaning is the same.
    for (const char *part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

TEST_F(WindowsProgramFile, VersionBlockCarriesTheBuildSettings)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    // VerQueryValueW returns pointers into block, so block has to outlive them.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    // Each field packs two 16-bit numbers, high half first: 2 and 5 here, 6 and 30 below, together
    // 2.5.6.30. The text form further down is 2.5.6+30.
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 5u);
    EXPECT_EQ(fixed->dwFileVersionLS, (6u << 16) | 30u);
    EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 5u);
    EXPECT_EQ(fixed->dwProductVersionLS, (6u << 16) | 30u);

    WORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    // US English and code page 1252. 1252 is 04e4 in hex, so the pair forms the 040904e4 in the
    // string queries below; the two have to agree or the strings are not found.
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);

    const std::pair<const wchar_t *, std::wstring> strings[] = {
        {L"CompanyName", LW_EXPECTED_COMPANY},
        {L"FileDescription", L"Ledgerwick"},
        {L"InternalName", L"Ledgerwick"},
        {L"ProductName", L"Ledgerwick"},
        {L"FileVersion", L"2.5.6+30"},
        {L"ProductVersion", L"2.5.6+30"},
        {L"OriginalFilename", L"Ledgerwick.exe"},
        {L"LegalCopyright", LW_EXPECTED_LEGAL},
    };
    for (const auto &[key, expected] : strings) {
        wchar_t *value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length))
            << "missing";
        EXPECT_EQ(std::wstring(value), expected);
    }
}
