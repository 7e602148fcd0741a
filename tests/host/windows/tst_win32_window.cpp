// The window base class in this process: class registration over the life of
// the window objects, and a refused creation.
#include "utils.h"
#include "win32_window.h"

#include <gtest/gtest.h>
#include <memory>
#include <windows.h>

namespace {

// Looks in the executable's own module, where the window class is expected to be registered.
bool classRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"VELLUM_RUNNER_WIN32_WINDOW", &info) != 0;
}

// Refuses in OnCreated, to show that Open passes the refusal on as a failure.
class RefusingWindow : public host::Win32Window
{
protected:
    bool OnCreated() override { return false; }
};

TEST(Win32Window, ClassStaysRegisteredWhileAnyWindowObjectLives)
{
    // Holds only if earlier tests in this process have let go of all their window objects.
    ASSERT_FALSE(classRegistered());
    auto first = std::make_unique<host::Win32Window>();
    auto second = std::make_unique<host::Win32Window>();
    ASSERT_TRUE(first->Open(L"first", {10, 10}, {450, 1010}));
    ASSERT_TRUE(second->Open(L"second", {10, 10}, {450, 1010}));
    EXPECT_TRUE(classRegistered());
    EXPECT_FALSE(IsWindowVisible(first->Handle())) << "created hidden";

    // Closing a window destroys it but keeps the class for the other object.
    DestroyWindow(first->Handle());
    EXPECT_EQ(first->Handle(), nullptr);
    first.reset();
    EXPECT_TRUE(classRegistered());

    second.reset();
    EXPECT_FALSE(classRegistered());
}

TEST(Win32Window, RefusedCreationFailsOpenAndCleansUp)
{
    {
        // The inner scope ends the object's life before the class is checked, because a living
        // object may keep the class registered.
        RefusingWindow window;
        EXPECT_FALSE(window.Open(L"refused", {10, 10}, {450, 1010}));
    }
    EXPECT_FALSE(classRegistered());
}

TEST(Win32Window, ShowNormalReportsWhetherItWasVisible)
{
    host::Win32Window window;
    ASSERT_TRUE(window.Open(L"shown", {10, 10}, {450, 1010}));
    // The result is the visibility before the call: false the first time, true the second.
    EXPECT_FALSE(window.ShowNormal());
    EXPECT_TRUE(IsWindowVisible(window.Handle()));
    EXPECT_TRUE(window.ShowNormal());
}

TEST(ToUtf8, MissingAndInvalidTextGiveEmptyText)
{
    EXPECT_EQ(host::ToUtf8(nullptr), "");
    EXPECT_EQ(host::ToUtf8(L""), "");
    // A low surrogate with no high one before it. The whole text becomes empty, including the
    // valid letter in front.
    const wchar_t lone[] = {L'a', 0xDC00, 0};
    EXPECT_EQ(host::ToUtf8(lone), "");
    const wchar_t pair[] = {0xD83D, 0xDCB0, 0}; // a money bag, outside the basic plane
    EXPECT_EQ(host::ToUtf8(pair), "\xF0\x9F\x92\xB0");
}

} // namespace

namespace {

TEST(Win32Window, MovesToTheRectangleSuggestedOnADpiChange)
{
    host::Win32Window window;
    ASSERT_TRUE(window.Open(L"dpi", {10, 10}, {450, 1010}));
    // Differs from the opened window in place and size. At 144 DPI 450 scales to 675, but 1010
    // would scale to 1515, so a height of 900 can come only from the suggestion.
    RECT suggested{100, 50, 100 + 675, 50 + 900};
    EXPECT_EQ(SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    RECT now{};
    GetWindowRect(window.Handle(), &now);
    EXPECT_EQ(now.left, 100);
    EXPECT_EQ(now.top, 50);
    EXPECT_EQ(now.right - now.left, 675);
    EXPECT_EQ(now.bottom - now.top, 900);
}

} // namespace
