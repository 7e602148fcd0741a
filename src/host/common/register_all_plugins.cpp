#include "register_all_plugins.h"

#include "vellum/plugins.h"

// A plugin's entry point is called only when its library is part of the build:
// CMake defines LW_PLUGIN_<NAME> for every plugin target that exists. A plugin
// not built yet leaves its slot empty; its channel then answers "unimplemented"
// to the app, which treats that as a missing platform service.
#define LW_REGISTER(entry, name) entry(VellumEngineGetPluginRegistrar(engine, name))

void RegisterAllPlugins(VellumEngineRef engine)
{
    if (!engine) {
        return;
    }
    // 1-3: document store, sign-in and app initialisation (linked into the program).
#ifdef LW_PLUGIN_FIRESTORE
    LW_REGISTER(FirestorePluginRegister, "firestore");
#endif
#ifdef LW_PLUGIN_FIREBASE_AUTH
    LW_REGISTER(FirebaseAuthPluginRegister, "firebase_auth");
#endif
#ifdef LW_PLUGIN_FIREBASE_CORE
    LW_REGISTER(FirebaseCorePluginRegister, "firebase_core");
#endif
    // 4-8: plugin libraries of their own.
#ifdef LW_PLUGIN_PROTECTED_STORAGE
    LW_REGISTER(ProtectedStoragePluginRegister, "protected_storage");
#endif
#ifdef LW_PLUGIN_LOCAL_AUTH
    LW_REGISTER(LocalAuthPluginRegister, "local_auth");
#endif
#ifdef LW_PLUGIN_PERMISSIONS
    LW_REGISTER(PermissionsPluginRegister, "permissions");
#endif
#ifdef LW_PLUGIN_SHARE
    LW_REGISTER(SharePluginRegister, "share");
#endif
#ifdef LW_PLUGIN_URL_LAUNCHER
    LW_REGISTER(UrlLauncherPluginRegister, "url_launcher");
#endif
}

void RegisterLinuxOnlyPlugins(VellumEngineRef engine)
{
    if (!engine) {
        return;
    }
#ifdef LW_PLUGIN_CLOUD_FUNCTIONS
    LW_REGISTER(CloudFunctionsPluginRegister, "cloud_functions");
#endif
#ifdef LW_PLUGIN_SYSTEM_TIMEZONE
    LW_REGISTER(SystemTimezonePluginRegister, "system_timezone");
#endif
}
