// Shared by the tests that show the whole app on a screen fixture.
#pragma once

#include "app/app.h"
#include "fixture/screen_fixture.h"
#include "vellum/app.h"

#include <QQmlEngine>

namespace testsupport {

// The app's root on the fixture's providers and services, built; null when
// the build failed.
inline app::CoinvaleApp *buildApp(vellum::AppBinding &binding, screens::ScreenFixture &fixture)
{
    auto *root = new app::CoinvaleApp(binding, binding.qmlEngine());
    root->setProviders(&fixture.providers());
    root->setServices(&fixture.services());
    return root->build() ? root : nullptr;
}

} // namespace testsupport
