/* The engine's flat C interface, used by the hosts (the Linux program and the
 * Win32 program). Everything here is called on the thread that runs the
 * host's message loop. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VELLUM_BUILDING)
#define VELLUM_EXPORT __declspec(dllexport)
#else
#define VELLUM_EXPORT __declspec(dllimport)
#endif
#else
#define VELLUM_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VellumEngineT *VellumEngineRef;
typedef struct VellumViewControllerT *VellumViewControllerRef;
typedef struct VellumViewT *VellumViewRef;
typedef struct VellumPluginRegistrarT *VellumPluginRegistrarRef;

/* Where the app lives. Relative paths resolve against the program's folder,
 * never against the working folder. */
typedef struct
{
    size_t struct_size;           /* sizeof(VellumProject) */
    const char *assets_path;      /* "data/vellum_assets" */
    const char *icu_data_path;    /* "data/icudtl.dat"; carried, a missing file is fine */
    const char *app_library_path; /* "data/app.so" */
    const char *entry_point;      /* NULL: the app library's default entry function */
    int argc;                     /* entry-point arguments, UTF-8, program name excluded */
    const char **argv;
} VellumProject;

/* Makes a view controller of the given size (physical pixels): creates the
 * engine, loads the app library and runs its entry function on the event
 * loop. Returns NULL when the engine or view cannot be made. */
VELLUM_EXPORT VellumViewControllerRef VellumViewControllerCreate(int width, int height,
                                                                 const VellumProject *project);
/* Releases the controller and stops its engine. NULL is fine. */
VELLUM_EXPORT void VellumViewControllerDestroy(VellumViewControllerRef controller);
VELLUM_EXPORT VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller);
VELLUM_EXPORT VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller);
/* Offers a top-level window message. Returns true when handled; *result then
 * holds the answer. The Linux engine never handles one. */
VELLUM_EXPORT bool
VellumViewControllerHandleTopLevelWindowMessage(VellumViewControllerRef controller, void *hwnd,
                                                unsigned int message, uintptr_t wparam,
                                                intptr_t lparam, intptr_t *result);
VELLUM_EXPORT void VellumViewControllerForceRedraw(VellumViewControllerRef controller);

/* The view's native window (an HWND on Windows, an X11/Wayland window id or
 * the QWindow's winId elsewhere). */
VELLUM_EXPORT uintptr_t VellumViewGetNativeWindow(VellumViewRef view);

VELLUM_EXPORT void VellumEngineReloadSystemFonts(VellumEngineRef engine);
/* Calls callback once, after the engine's next frame (the first frame is held
 * back until the app allows it). */
VELLUM_EXPORT void VellumEngineSetNextFrameCallback(VellumEngineRef engine,
                                                    void (*callback)(void *user_data),
                                                    void *user_data);
VELLUM_EXPORT VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine,
                                                                      const char *plugin_name);
/* The exit code the app asked for (see the app interface's exitApp), or -1. */
VELLUM_EXPORT int VellumEngineRequestedExitCode(VellumEngineRef engine);

/* Runs the engine's event loop until the app exits or the last window closes
 * (hosts without their own loop, such as the Linux program). Returns the exit
 * code the app asked for, 0 otherwise. */
VELLUM_EXPORT int VellumRunEventLoop(void);
/* Re-synchronises the engine's output streams after the host redirected the
 * process's standard streams. */
VELLUM_EXPORT void VellumResyncOutputStreams(void);
/* The DPI of a monitor (an HMONITOR on Windows; 0 means the primary screen). */
VELLUM_EXPORT unsigned int VellumGetDpiForMonitor(uintptr_t monitor);

/* The plugin name a registrar was made for. */
VELLUM_EXPORT const char *VellumPluginRegistrarGetName(VellumPluginRegistrarRef registrar);

/* Byte messages on a named channel, for hosts that answer a channel without
 * the C++ messenger (the Windows program's time-zone answer). A message is the
 * messenger's encoded method call; the handler answers exactly once through
 * the reply, with the messenger's encoded success or error. The handler runs
 * on the host's thread. A NULL handler removes the channel's handler. */
typedef struct VellumMessageReplyT *VellumMessageReplyRef;
typedef void (*VellumMessageHandler)(const uint8_t *message, size_t size,
                                     VellumMessageReplyRef reply, void *user_data);
VELLUM_EXPORT void VellumPluginRegistrarSetMessageHandler(VellumPluginRegistrarRef registrar,
                                                          const char *channel,
                                                          VellumMessageHandler handler,
                                                          void *user_data);
VELLUM_EXPORT void VellumMessageReplySend(VellumMessageReplyRef reply, const uint8_t *data,
                                          size_t size);

#ifdef __cplusplus
}
#endif
