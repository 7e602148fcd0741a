// The app benchmarks' way to the running app's providers.
#pragma once

#include "kit/screen/providers.h"
#include "vellum/app.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace bench {

// The providers of the app this process runs; nothing before it has started.
inline app::ProviderContainer *appProviders()
{
    auto *binding = vellum::AppBinding::instance();
    if (!binding) {
        return nullptr;
    }
    return qobject_cast<app::ProviderContainer *>(
        binding->qmlEngine()->rootContext()->contextProperty("providers").value<QObject *>());
}

} // namespace bench
