// The C++ side of a plugin registrar: what a plugin's entry point gets to
// register its handlers.
//
//   void ExamplePluginRegister(VellumPluginRegistrarRef ref)
//   {
//       auto *registrar = vellum::PluginRegistrar::from(ref);
//       registrar->messenger().setMethodHandler("ledgerwick/example", handler);
//   }
#pragma once

#include "vellum/messenger.h"
#include "vellum/vellum.h"

#include <QString>

class QObject;

namespace vellum {

class PluginRegistrar
{
public:
    // The registrar behind a handle the engine gave out; nullptr for nullptr.
    VELLUM_EXPORT static PluginRegistrar *from(VellumPluginRegistrarRef ref);

    virtual ~PluginRegistrar() = default;
    virtual QString pluginName() const = 0;
    // The engine's messenger, shared by every plugin.
    virtual Messenger &messenger() = 0;
    // Parent for the plugin's own objects: they are destroyed with the engine.
    virtual QObject *context() = 0;
};

} // namespace vellum
