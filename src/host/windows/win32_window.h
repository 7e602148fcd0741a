// The program's top-level window: DPI-scaled, fitted and centred in the
// monitor's work area, never maximised, held at 6 : 13 while the user drags a
// border, with a title bar that follows the system's light or dark setting.
// It hosts one child window (the engine's view) that fills its client area.
#pragma once

#include <string>
#include <windows.h>

namespace host {

class Win32Window
{
public:
    struct Point
    {
        int x = 0;
        int y = 0;
    };
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, hidden, for a logical origin and size. False when the
    // window cannot be created or OnCreated refuses.
    bool Open(const std::wstring &title, const Point &origin, const Size &size);
    void Teardown();

    void EmbedContent(HWND content);
    void SetQuitWhenClosed(bool quitWhenClosed);
    // Shows the window in its normal state; true when it was visible before.
    bool ShowNormal();
    RECT ClientArea() const;
    HWND Handle() const { return windowHandle; }

    // Dark title bar when the user has apps in dark mode; nothing when the
    // setting cannot be read.
    static void ApplySystemTheme(HWND window);

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) noexcept;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnCreated();
    virtual void OnDestroying();

private:
    bool quitWhenClosed = false;
    HWND windowHandle = nullptr;
    HWND childContent = nullptr;
};

} // namespace host
