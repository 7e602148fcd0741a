/* Registration entry points of the platform plugins, in the order the hosts
 * call them (see RegisterAllPlugins in src/host/common). Each takes the
 * registrar the engine gave for the plugin's own name. */
#pragma once

#include "vellum/vellum.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Linked into the program. */
void FirestorePluginRegister(VellumPluginRegistrarRef registrar);    /* "firestore" */
void FirebaseAuthPluginRegister(VellumPluginRegistrarRef registrar); /* "firebase_auth" */
void FirebaseCorePluginRegister(VellumPluginRegistrarRef registrar); /* "firebase_core" */
/* Plugin libraries of their own. */
void ProtectedStoragePluginRegister(VellumPluginRegistrarRef registrar); /* "protected_storage" */
void LocalAuthPluginRegister(VellumPluginRegistrarRef registrar);        /* "local_auth" */
void PermissionsPluginRegister(VellumPluginRegistrarRef registrar);      /* "permissions" */
void SharePluginRegister(VellumPluginRegistrarRef registrar);            /* "share" */
void UrlLauncherPluginRegister(VellumPluginRegistrarRef registrar);      /* "url_launcher" */
/* Linux program only, after the eight above. */
void CloudFunctionsPluginRegister(VellumPluginRegistrarRef registrar); /* "cloud_functions" */
void SystemTimezonePluginRegister(VellumPluginRegistrarRef registrar); /* "system_timezone" */

#ifdef __cplusplus
}
#endif
