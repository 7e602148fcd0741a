// Registers the platform plugins with an engine, in the fixed order both
// programs use.
#pragma once

#include "vellum/vellum.h"

// The eight plugins of both programs: document store, sign-in, app
// initialisation, protected storage, local authentication, permissions,
// sharing and URL launching.
void RegisterAllPlugins(VellumEngineRef engine);
// Plugins only the Linux program has, registered after the eight: cloud
// functions and the system time zone.
void RegisterLinuxOnlyPlugins(VellumEngineRef engine);
