/*
 * Installs the time zone handler on the messenger of a host registrar, with the system's own zone
 * as its source.
 */
#include "plugins/system_timezone_plugin.h"

#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

extern "C" void SystemTimezonePluginRegister(VellumPluginRegistrarRef ref)
{
    if (auto *registrar = vellum::PluginRegistrar::from(ref)) {
        plugins::installSystemTimezoneHandler(registrar->messenger());
    }
}
