// The test engine: the engine's C interface on plain Win32, so the Windows
// program can run under Wine without Qt. Its view is a painted child window;
// it records what the program asks (test_record.h) and takes its cues from
// environment variables:
//   LW_TEST_ENGINE_FAIL_VIEW=1     view creation fails
//   LW_TEST_ENGINE_HOLD_FRAME=1    the first frame waits for kReleaseFrame
//   LW_TEST_ENGINE_DPI=n           the DPI every monitor reports
//   LW_TEST_ENGINE_EXIT_CODE=n     after the first frame the app ends with n
//   LW_TEST_ENGINE_CALL=ch|method  after the first frame, call method on ch
//   LW_TEST_ENGINE_EVENTS=prefix   named events "<prefix>-held" (first frame
//                                  held) and "<prefix>-shown" (after the
//                                  next-frame callback) are set
#include "test_record.h"
#include "vellum/vellum.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <objbase.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

// Owned by the engine's registrars map; the engine pointer is a plain back reference, so a
// registrar must not be used after its controller is destroyed.
struct VellumPluginRegistrarT
{
    VellumEngineT *engine = nullptr;
    std::string name;
};

struct VellumEngineT
{
    std::map<std::string, std::unique_ptr<VellumPluginRegistrarT>> registrars;
    struct Handler
    {
        VellumMessageHandler function = nullptr;
        void *userData = nullptr;
    };
    // Keyed by channel alone, so a later handler for a channel replaces the earlier one, whichever
    // registrar set it.
    std::map<std::string, Handler> handlers;
    // Serves one frame: deliverFrame empties it before calling.
    void (*nextFrame)(void *) = nullptr;
    void *nextFrameData = nullptr;
    // Stays -1 until an exit code is requested.
    int exitCode = -1;
};

struct VellumViewT
{
    HWND window = nullptr;
};

// Holds the engine and view by value. The pointers that the Get functions hand out point into this
// object and end with VellumViewControllerDestroy.
struct VellumViewControllerT
{
    VellumEngineT engine;
    VellumViewT view;
    // Hidden parent for the view, since a child window needs a parent at creation; the program
    // later moves the view into its own window.
    HWND parking = nullptr;
};

// Lives on the stack of callChannel, so a handler has to answer before it returns.
struct VellumMessageReplyT
{
    std::string channel;
    bool answered = false;
};

namespace {

constexpr UINT kDeliverFrame = WM_APP + 1;
// Posted by a test to the view to let a held first frame through.
constexpr UINT kReleaseFrame = WM_APP + 2;
constexpr wchar_t kViewClass[] = L"VellumTestView";
constexpr wchar_t kParkingClass[] = L"VellumTestParking";

// Finds the module from the address of this function, so it is right in a DLL as well as in the
// executable. The reference count is left alone, so the handle must not be freed.
HMODULE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// Does nothing when no prefix is set or when nobody has created the event.
void setEvent(const char *suffix)
{
    const std::string prefix = testengine::environment("LW_TEST_ENGINE_EVENTS");
    if (prefix.empty()) {
        return;
    }
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, (prefix + suffix).c_str())) {
        SetEvent(event);
        CloseHandle(event);
    }
}

std::vector<uint8_t> encodeCall(const std::string &method)
{
    // {"method": method, "args": null}; names here are short.
    std::vector<uint8_t> out{0xA2, 0x66};
    out.insert(out.end(), {'m', 'e', 't', 'h', 'o', 'd'});
    out.push_back(static_cast<uint8_t>(0x78));
    // The length takes a single byte, so a method name may have at most 255 bytes.
    out.push_back(static_cast<uint8_t>(method.size()));
    out.insert(out.end(), method.begin(), method.end());
    out.push_back(0x64);
    out.insert(out.end(), {'a', 'r', 'g', 's'});
    out.push_back(0xF6);
    return out;
}

// Splits the request at the first bar: "ch|get" calls get on ch, while "ch" alone calls an empty
// method name. Each call leaves one reply line: "unimplemented" without a handler, "none" when the
// handler did not answer, otherwise the answer in hex from VellumMessageReplySend.
void callChannel(VellumEngineT &engine, const std::string &request)
{
    const size_t bar = request.find('|');
    const std::string channel = request.substr(0, bar);
    const std::string method = bar == std::string::npos ? std::string() : request.substr(bar + 1);
    const auto it = engine.handlers.find(channel);
    if (it == engine.handlers.end()) {
        testengine::record("reply " + channel + " unimplemented");
        return;
    }
    const std::vector<uint8_t> message = encodeCall(method);
    VellumMessageReplyT reply{channel};
    it->second.function(message.data(), message.size(), &reply, it->second.userData);
    if (!reply.answered) {
        testengine::record("reply " + channel + " none");
    }
}

// Plays the first frame. The order matters to the tests: the callback runs between the two
// visibility checks, the frame and reply lines are written next, and only then is "-shown" set, so
// a test that has waited for it can read them.
void deliverFrame(HWND view, VellumViewControllerT &controller)
{
    VellumEngineT &engine = controller.engine;
    HWND root = GetAncestor(view, GA_ROOT);
    const bool visibleBefore = root && IsWindowVisible(root);
    // The slot is emptied before the call, so a callback that registers another one for a later
    // frame does not lose it.
    if (auto callback = std::exchange(engine.nextFrame, nullptr)) {
        callback(engine.nextFrameData);
    }
    const bool visibleAfter = root && IsWindowVisible(root);
    testengine::record(std::string("frame visible-before=") + (visibleBefore ? "1" : "0") +
                       " visible-after=" + (visibleAfter ? "1" : "0"));
    const std::string call = testengine::environment("LW_TEST_ENGINE_CALL");
    if (!call.empty()) {
        callChannel(engine, call);
    }
    setEvent("-shown");
    const std::string exitCode = testengine::environment("LW_TEST_ENGINE_EXIT_CODE");
    if (!exitCode.empty() && root) {
        // Stored before the close is posted, so the code is in place when the program asks for it
        // through VellumEngineRequestedExitCode.
        engine.exitCode = std::atoi(exitCode.c_str());
        PostMessageW(root, WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null for messages that arrive before WM_NCCREATE has stored the pointer.
    auto *controller =
        reinterpret_cast<VellumViewControllerT *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        // The create parameter is the controller passed to CreateWindowExW. The message then goes
        // on to DefWindowProcW, whose result lets the creation continue.
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case kDeliverFrame:
        if (controller) {
            deliverFrame(window, *controller);
        }
        return 0;
    case kReleaseFrame:
        // Posts the ordinary frame message, so a held frame takes the same path as one that was
        // not held.
        PostMessageW(window, kDeliverFrame, 0, 0);
        return 0;
    case WM_SIZE:
        testengine::record("view-size " + std::to_string(LOWORD(lparam)) + " " +
                           std::to_string(HIWORD(lparam)));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint marks the area as painted; without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(0xF5, 0x8A, 0x1F));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerClasses()
{
    // Registering the same class name twice fails, so the work is done once per process.
    static bool registered = false;
    if (registered) {
        return;
    }
    WNDCLASSW view{};
    view.lpfnWndProc = viewProcedure;
    view.hInstance = thisModule();
    view.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    view.lpszClassName = kViewClass;
    RegisterClassW(&view);
    WNDCLASSW parking{};
    parking.lpfnWndProc = DefWindowProcW;
    parking.hInstance = thisModule();
    parking.lpszClassName = kParkingClass;
    RegisterClassW(&parking);
    registered = true;
}

std::string orNull(const char *text)
{
    return text ? std::string(text) : std::string("(null)");
}

} // namespace

extern "C" {

// Records the project, the arguments and the size before anything can fail, so a run with a
// refused view still leaves these lines. Returns null on failure; otherwise the caller owns the
// controller and gives it back to VellumViewControllerDestroy.
VellumViewControllerRef VellumViewControllerCreate(int width, int height,
                                                   const VellumProject *project)
{
    if (project) {
        testengine::record("project " + orNull(project->assets_path) + "|" +
                           orNull(project->icu_data_path) + "|" +
                           orNull(project->app_library_path) + "|" + orNull(project->entry_point));
        testengine::record("argc " + std::to_string(project->argc));
        for (int i = 0; i < project->argc; ++i) {
            const char *argument = project->argv[i];
            // Hex keeps spaces, line breaks and non-ASCII bytes on one plain line; "x y" becomes
            // 782079. A null argument is recorded like an empty one.
            testengine::record("arg " +
                               testengine::hex(argument, argument ? std::strlen(argument) : 0));
        }
    }
    testengine::record("controller " + std::to_string(width) + " " + std::to_string(height));
    // How the program set up COM on this thread: asking for an apartment again
    // answers S_FALSE when it is one, RPC_E_CHANGED_MODE when it is not.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testengine::record(std::string("com ") + (com == S_FALSE ? "apartment"
                                              : com == S_OK  ? "none"
                                                             : "other"));
    // S_OK and S_FALSE both need a matching CoUninitialize; RPC_E_CHANGED_MODE must not get one.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (testengine::environment("LW_TEST_ENGINE_FAIL_VIEW") == "1") {
        return nullptr;
    }
    registerClasses();
    auto controller = std::make_unique<VellumViewControllerT>();
    controller->parking = CreateWindowExW(0, kParkingClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                          nullptr, thisModule(), nullptr);
    controller->view.window =
        CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                        controller->parking, nullptr, thisModule(), controller.get());
    // The parking window is destroyed by hand, while the controller is freed by its unique_ptr.
    if (!controller->view.window) {
        DestroyWindow(controller->parking);
        return nullptr;
    }
    return controller.release();
}

void VellumViewControllerDestroy(VellumViewControllerRef controller)
{
    if (!controller) {
        return;
    }
    testengine::record("controller-destroyed");
    // Destroying the program's window also destroys the view inside it, so the handle may already
    // be dead here.
    if (IsWindow(controller->view.window)) {
        DestroyWindow(controller->view.window);
    }
    if (IsWindow(controller->parking)) {
        DestroyWindow(controller->parking);
    }
    // Comes after the windows are gone, because the view's window procedure reaches the controller
    // through its stored pointer.
    delete controller;
}

VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller)
{
    return controller ? &controller->engine : nullptr;
}

VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller)
{
    return controller ? &controller->view : nullptr;
}

// Claims no message, which leaves all handling to the program.
bool VellumViewControllerHandleTopLevelWindowMessage(VellumViewControllerRef, void *, unsigned int,
                                                     uintptr_t, intptr_t, intptr_t *)
{
    return false;
}

void VellumViewControllerForceRedraw(VellumViewControllerRef controller)
{
    if (!controller) {
        return;
    }
    // Children of a hidden window get no paint, so the first frame is a posted
    // message rather than WM_PAINT.
    if (testengine::environment("LW_TEST_ENGINE_HOLD_FRAME") == "1") {
        // No frame is posted in this case; it comes once a test sends kReleaseFrame to the view.
        setEvent("-held");
        return;
    }
    PostMessageW(controller->view.window, kDeliverFrame, 0, 0);
}

uintptr_t VellumViewGetNativeWindow(VellumViewRef view)
{
    return view ? reinterpret_cast<uintptr_t>(view->window) : 0;
}

void VellumEngineReloadSystemFonts(VellumEngineRef)
{
    testengine::record("reload-fonts");
}

void VellumEngineSetNextFrameCallback(VellumEngineRef engine, void (*callback)(void *),
                                      void *userData)
{
    if (engine) {
        engine->nextFrame = callback;
        engine->nextFrameData = userData;
    }
}

// Asking again for the same name gives the same registrar, but every call with a valid engine and
// name is recorded.
VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine, const char *name)
{
    if (!engine || !name) {
        return nullptr;
    }
    testengine::record(std::string("registrar ") + name);
    auto &slot = engine->registrars[name];
    // The lookup above has added an empty slot if the name is new.
    if (!slot) {
        slot = std::make_unique<VellumPluginRegistrarT>(VellumPluginRegistrarT{engine, name});
    }
    return slot.get();
}

int VellumEngineRequestedExitCode(VellumEngineRef engine)
{
    return engine ? engine->exitCode : -1;
}

int VellumRunEventLoop(void)
{
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void VellumResyncOutputStreams(void) {}

// Tries the forced value first, then the system's answer, then 96, the Windows default at 100 %
// scaling.
unsigned int VellumGetDpiForMonitor(uintptr_t monitor)
{
    const std::string forced = testengine::environment("LW_TEST_ENGINE_DPI");
    if (!forced.empty()) {
        return static_cast<unsigned>(std::atoi(forced.c_str()));
    }
    // Looked up at run time, so the engine also works where the DLL or the function is absent.
    if (HMODULE shcore = LoadLibraryA("shcore.dll")) {
        using GetDpiFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
        auto getDpi = reinterpret_cast<GetDpiFn>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0;
        UINT y = 0;
        const bool ok = getDpi && SUCCEEDED(getDpi(reinterpret_cast<HMONITOR>(monitor), 0, &x, &y));
        FreeLibrary(shcore);
        if (ok && x > 0) {
            return x;
        }
    }
    return 96;
}

const char *VellumPluginRegistrarGetName(VellumPluginRegistrarRef registrar)
{
    // Points into the registrar's own string and is valid as long as the registrar is.
    return registrar ? registrar->name.c_str() : nullptr;
}

// A null handler removes the channel, after which calls to it count as unimplemented.
void VellumPluginRegistrarSetMessageHandler(VellumPluginRegistrarRef registrar, const char *channel,
                                            VellumMessageHandler handler, void *userData)
{
    if (!registrar || !channel) {
        return;
    }
    testengine::record("handler " + registrar->name + " " + channel);
    if (handler) {
        registrar->engine->handlers[channel] = {handler, userData};
    } else {
        registrar->engine->handlers.erase(channel);
    }
}

void VellumMessageReplySend(VellumMessageReplyRef reply, const uint8_t *data, size_t size)
{
    // The first answer counts; later ones are neither recorded nor applied.
    if (!reply || reply->answered) {
        return;
    }
    reply->answered = true;
    testengine::record("reply " + reply->channel + " " + testengine::hex(data, size));
}

} // extern "C"
