// Shared by the tests that show the whole app on a screen fixture.
#pragma once

#include "app/app.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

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

// One root view of the app on a fixture, shown in the engine's window, with
// its QML dialog host: what the tests of flows through the real QML share.
// QML keeps the services it saw first, so a test program makes one.
struct ShownRoot
{
    std::unique_ptr<screens::ScreenFixture> fixture;
    app::CoinvaleApp *root = nullptr;
    app::QmlDialogHost *host = nullptr;

    // False when the root could not be built or shown.
    [[nodiscard]] bool show(std::unique_ptr<screens::ScreenFixture> made)
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        fixture = std::move(made);
        root = buildApp(binding, *fixture);
        host = qobject_cast<app::QmlDialogHost *>(fixture->services().dialogs());
        if (!root || !host) {
            return false;
        }
        binding.window()->show();
        return QTest::qWaitForWindowExposed(binding.window());
    }
    // Closes what a test left open, so the next test starts clean; false when
    // something was left.
    [[nodiscard]] bool closeLeftDialogs(int limitMs = 3000)
    {
        const bool closed = QTest::qWaitFor([this] { return host->openCount() == 0; }, limitMs);
        while (QQuickItem *left = host->topDialog()) {
            QMetaObject::invokeMethod(left, "close", Q_ARG(QVariant, QVariant()));
        }
        return closed;
    }
    void release()
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        if (root) {
            root->setProviders(nullptr);
            root->setServices(nullptr);
        }
        fixture.reset();
    }
};

} // namespace testsupport
