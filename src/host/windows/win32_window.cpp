/*
 * Wraps one native window in a C++ object and routes its messages to virtual methods. Open
 * computes a placement for the monitor's DPI and creates the window; WindowProcedure binds the
 * handle to the object during that call, and later messages reach HandleMessage through the
 * window's user data. Teardown is the common way down, whether the program or the user closes the
 * window, and it can be entered twice for one window. The window class is shared by all objects
 * and goes with the last of them.
 */
#include "win32_window.h"

#include "common/window_geometry.h"
#include "resource.h"
#include "vellum/vellum.h"

#include <cstdio>
#include <dwmapi.h>
#include <optional>

namespace host {
namespace {

constexpr wchar_t kWindowClassName[] = L"VELLUM_RUNNER_WIN32_WINDOW";
// WS_VISIBLE is left out, so the window stays hidden until ShowNormal, and WS_MAXIMIZEBOX is left
// out because the window is never maximised.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// The immersive dark-mode attribute of the desktop window manager.
constexpr DWORD kDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Wine's window manager attributes do nothing, so tests cannot see the title
// bar; with this variable set the program appends each request to that file.
constexpr wchar_t kDwmTraceVariable[] = L"LW_TEST_DWM_TRACE";

// Counts Win32Window objects, not native windows: an object that was never opened counts too and
// keeps the class registered.
int liveWindows = 0;

// Registers the window class on first use and unregisters it when the last
// window object is gone.
class WindowClassRegistrar
{
public:
    static WindowClassRegistrar &instance()
    {
        static WindowClassRegistrar registrar;
        return registrar;
    }

    const wchar_t *className()
    {
        if (!registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = Win32Window::WindowProcedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
            windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
            windowClass.lpszClassName = kWindowClassName;
            // A failed registration shows as a failed creation.
            RegisterClassW(&windowClass);
            registered = true;
        }
        return kWindowClassName;
    }

    void unregister()
    {
        // Fails while a window of the class still exists (during its own
        // destruction); the flag stays so a later teardown tries again.
        if (registered && UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr))) {
            registered = false;
        }
    }

private:
    bool registered = false;
};

// Looks the function up at run time, so the program still starts on a Windows that lacks it; there
// the call is skipped.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) {
        return;
    }
    using EnableFn = BOOL(WINAPI *)(HWND);
    if (auto enable = reinterpret_cast<EnableFn>(
            reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(window);
    }
    FreeLibrary(user32);
}

void traceDwmAttribute(DWORD attribute, BOOL value)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(kDwmTraceVariable, path, MAX_PATH);
    // 0 means the variable is unset or empty. When the path does not fit, the call returns the
    // size it needs, which is at least MAX_PATH, and the buffer must not be used.
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    FILE *file = _wfopen(path, L"a");
    if (!file) {
        return;
    }
    std::fprintf(file, "DwmSetWindowAttribute %lu %d\n", static_cast<unsigned long>(attribute),
                 value ? 1 : 0);
    std::fclose(file);
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindows;
}

Win32Window::~Win32Window()
{
    // Counted down before Teardown, so that the last object finds zero there and unregisters the
    // class.
    --liveWindows;
    Teardown();
}

bool Win32Window::Open(const std::wstring &title, const Point &origin, const Size &size)
{
    // Lets an object be opened again. This object is still counted, so the class stays registered
    // across the call.
    Teardown();
    const wchar_t *className = WindowClassRegistrar::instance().className();

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const unsigned dpi = VellumGetDpiForMonitor(reinterpret_cast<uintptr_t>(monitor));

    std::optional<Rect> workArea;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set beforehand. On failure workArea stays empty and
    // placeWindow has to do without it.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        workArea = Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    }
    const Placement placement =
        placeWindow(origin.x, origin.y, size.width, size.height, dpi, workArea);

    // Passing this lets WindowProcedure set windowHandle before the call returns, so OnCreated can
    // already use ClientArea and EmbedContent.
    HWND window = CreateWindowExW(0, className, title.c_str(), kWindowStyle, placement.x,
                                  placement.y, placement.width, placement.height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
    if (!window) {
        return false;
    }
    ApplySystemTheme(window);
    return OnCreated();
}

// DestroyWindow sends WM_DESTROY before it returns, and HandleMessage then calls Teardown again.
// Clearing the handle first keeps that inner call from destroying the window twice. OnDestroying
// does run twice on this path, so overrides must tolerate repeated calls. The inner call cannot
// unregister the class while the window exists; the outer one can, once DestroyWindow is done.
void Win32Window::Teardown()
{
    OnDestroying();
    if (windowHandle) {
        HWND window = windowHandle;
        windowHandle = nullptr;
        DestroyWindow(window);
    }
    if (liveWindows == 0) {
        WindowClassRegistrar::instance().unregister();
    }
}

// Sizes the child once here; afterwards WM_SIZE keeps it filling the client area and WM_ACTIVATE
// gives it the focus back.
void Win32Window::EmbedContent(HWND content)
{
    childContent = content;
    SetParent(content, windowHandle);
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

void Win32Window::SetQuitWhenClosed(bool quit)
{
    quitWhenClosed = quit;
}

bool Win32Window::ShowNormal()
{
    return ShowWindow(windowHandle, SW_SHOWNORMAL) != 0;
}

RECT Win32Window::ClientArea() const
{
    RECT area{};
    GetClientRect(windowHandle, &area);
    return area;
}

void Win32Window::ApplySystemTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue,
                                        RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    // The value says whether apps use the light theme, so 0 turns the dark title bar on and 1
    // turns it off.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    traceDwmAttribute(kDarkModeAttribute, dark);
    DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) noexcept
{
    // The first message that carries the object pointer. Messages sent before it find no user data
    // and get the default handling below. The default handler must also see this one, since its
    // result lets the creation go on.
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        if (!self) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // The window is already being destroyed, so Teardown must not call DestroyWindow on it.
        windowHandle = nullptr;
        Teardown();
        if (quitWhenClosed) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_SIZE:
        // Sizes arrive during creation too, before any content is embedded.
        if (childContent) {
            const RECT area = ClientArea();
            MoveWindow(childContent, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (childContent) {
            SetFocus(childContent);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits itself: a double click on the title bar sends 0xF032,
        // which masks to 0xF030, SC_MAXIMIZE.
        if ((wparam & 0xFFF0) == SC_MAXIMIZE) {
            return 0;
        }
        break;
    case WM_SIZING:
        if (lparam) {
            // The rectangle is changed in place; the system takes the dragged size from it.
            auto *rect = reinterpret_cast<RECT *>(lparam);
            const Rect sized =
                applySizingRule(Rect{rect->left, rect->top, rect->right, rect->bottom});
            *rect = RECT{sized.left, sized.top, sized.right, sized.bottom};
        }
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        if (!suggested) {
            return 0;
        }
        // The suggested rectangle is already scaled for the new DPI. The resize brings a WM_SIZE,
        // which fits the child.
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnCreated()
{
    return true;
}

void Win32Window::OnDestroying() {}

} // namespace host
