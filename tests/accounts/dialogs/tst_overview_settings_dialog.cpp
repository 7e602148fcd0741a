// The settings dialog on the canvas, offscreen: its rows, and export and
// import started from it with the dialog still open underneath.
#include "app/app.h"
#include "app_root_support.h"
#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/overview_settings_controller.h"
#include "fixture/export_doubles.h"
#include "fixture/screen_fixture.h"
#include "overview_test_support.h"
#include "quick_test_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <qcoro/qcorotask.h>

using testsupport::findItem;

namespace {

// Invokes "clicked" by name through the meta-object, so no pointer position or window geometry
// matters. A null item, from a findItem that found nothing, gives false, and the caller's QVERIFY
// then fails instead of the test crashing.
bool press(QQuickItem *item)
{
    return item && QMetaObject::invokeMethod(item, "clicked");
}

} // namespace

// One fixture and one app tree serve all the tests here. So each test closes the dialogs it opened
// and waits for an open count of 0; a leftover would change the count and the top dialog that the
// next test sees.
class TestOverviewSettingsDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<screens::ScreenFixture> m_fixture;
    // Set by buildApp and never deleted here; cleanupTestCase only detaches it from the fixture.
    app::CoinvaleApp *m_root = nullptr;

    app::QmlDialogHost *host() const
    {
        return qobject_cast<app::QmlDialogHost *>(m_fixture->services().dialogs());
    }

    // Opens the dialog through the page's own action, lets events run, then takes whatever is on
    // top. Another dialog, or none, gives null, so callers check the result before using it.
    QQuickItem *openSettings()
    {
        app::AccountOverviewPageActions::forPage(&m_fixture->services())->_showSettingsSheet();
        testsupport::spin();
        QQuickItem *dialog = host()->topDialog();
        return dialog && dialog->objectName() == QLatin1String("overviewSettingsDialog") ? dialog
                                                                                         : nullptr;
    }

private slots:
    void initTestCase()
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        m_fixture = std::make_unique<screens::ScreenFixture>(QStringLiteral("demo"));
        m_root = testsupport::buildApp(binding, *m_fixture);
        QVERIFY(m_root);
        // The width of 450 is the one signedOutRows measures the card against; change both
        // together.
        binding.window()->resize(450, 975);
        binding.window()->show();
        testsupport::spin();
    }
    void cleanupTestCase()
    {
        // The root outlives this call while the fixture goes with the test object, so the root
        // must first let go of the fixture's providers and services.
        m_root->setProviders(nullptr);
        m_root->setServices(nullptr);
    }

    void signedOutRows()
    {
        QQuickItem *dialog = openSettings();
        QVERIFY(dialog);
        // A row that isn't found counts as not visible, so the negated checks hold for a hidden
        // row and for one never created.
        auto visible = [dialog](const char *name) {
            QQuickItem *item = findItem(dialog, QString::fromLatin1(name));
            return item && item->isVisible();
        };
        QVERIFY(visible("signInRow"));
        QVERIFY(!visible("userRow"));
        QVERIFY(!visible("signOutRow"));
        QVERIFY(visible("exportRow"));
        QVERIFY(visible("importRow"));
        QVERIFY(visible("aboutRow"));
        QVERIFY(!visible("deleteEverythingRow"));
        // Bounded on the canvas.
        QQuickItem *card = findItem(dialog, QStringLiteral("settingsCard"));
        QVERIFY(card);
        // With the 450-wide window the card may be at most 402 wide.
        QVERIFY(card->width() <= 450 - 48);
        // An invalid QVariant closes the dialog without a result. The count is polled because the
        // host may need some event-loop turns to drop it.
        QMetaObject::invokeMethod(dialog, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 0, 5000);
    }

    void importKeepsTheDialogOpen()
    {
        QQuickItem *dialog = openSettings();
        QVERIFY(dialog);
        QVERIFY(press(findItem(dialog, QStringLiteral("importRow"))));
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->filePicker().calls(), 1, 5000);
        // Gives a dialog that wrongly reacts to the import time to start closing before the checks
        // below.
        testsupport::spin();
        QCOMPARE(host()->topDialog(), dialog);
        QVERIFY(!dialog->property("closing").toBool());
        QCOMPARE(host()->openCount(), 1);
        QMetaObject::invokeMethod(dialog, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 0, 5000);
    }

    void exportOpensOverTheDialog()
    {
        QQuickItem *dialog = openSettings();
        QVERIFY(dialog);
        QVERIFY(press(findItem(dialog, QStringLiteral("exportRow"))));
        // Nothing stored: the destination sheet comes first, over the dialog.
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 2, 5000);
        QQuickItem *sheet = host()->topDialog();
        // The top dialog must be a new object; the settings dialog has to stay underneath, not
        // closing.
        QVERIFY(sheet != dialog);
        QVERIFY(!dialog->property("closing").toBool());
        // Dismissing the sheet without a choice ends the export, which reports this as a message.
        QMetaObject::invokeMethod(sheet, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 1, 5000);
        QCOMPARE(host()->topDialog(), dialog);
        // value(0) yields an empty string while the history is still empty, so polling can begin
        // before the message arrives. It must also be the first message in the shared fixture, so
        // the tests run earlier may not leave one.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->services().messages()->history().value(0),
                                  QStringLiteral("Export cancelled"), 5000);
        QMetaObject::invokeMethod(dialog, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 0, 5000);
    }

    void aboutOpensOverTheDialog()
    {
        QQuickItem *dialog = openSettings();
        QVERIFY(dialog);
        QVERIFY(press(findItem(dialog, QStringLiteral("aboutRow"))));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 2, 5000);
        QQuickItem *about = host()->topDialog();
        QCOMPARE(about->objectName(), QStringLiteral("overviewAboutDialog"));
        QCOMPARE(findItem(about, QStringLiteral("aboutVersion"))->property("text").toString(),
                 QStringLiteral("Version 2.5.0 (Cloud Sync + Email Auth)"));
        // Closed by its own button, not by invoking close, so the button's wiring is tested too.
        // Only the about box may go; the settings dialog is on top again.
        QVERIFY(press(findItem(about, QStringLiteral("closeButton"))));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 1, 5000);
        QCOMPARE(host()->topDialog(), dialog);
        QMetaObject::invokeMethod(dialog, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(host()->openCount(), 0, 5000);
    }
};

QTEST_MAIN(TestOverviewSettingsDialog)
#include "tst_overview_settings_dialog.moc"
