#include "app/app.h"
#include "app_root_support.h"
#include "ledger/store/accounts_store.h"
#include "fixture/screen_fixture.h"
#include "quick_test_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/navigator.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

// The QML singleton of the screen services is made once per engine, so this
// test builds its own root view in its own process.
class TestPlainText : public QObject
{
    Q_OBJECT

private slots:
    // Names, titles and notes come from data (imports, the cloud): markup in
    // them is shown as typed on every page that shows them.
    void dataTextsArePlainText()
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        screens::ScreenFixture fixture(QStringLiteral("demo"));
        const QString hostile = QStringLiteral("<b>x</b><img src=x>&amp;");
        const QString id = fixture.accountId(QStringLiteral("Everyday"));
        ledger::AccountsStore::AccountChanges changes;
        changes.name = hostile;
        ledger::waitForTask(fixture.store().updateAccount(id, changes));
        ledger::AccountsStore::EntryValues entry;
        entry.category = ledger::TransactionCategory::Income;
        entry.amount = 5;
        entry.title = hostile;
        entry.note = hostile;
        entry.date = fixture.clock().now();
        ledger::waitForTask(fixture.store().addTransaction(id, entry));

        auto *root = testsupport::buildApp(binding, fixture);
        QVERIFY(root);
        QQuickWindow *window = binding.window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        testsupport::spin();
        auto shown = [&] {
            QStringList texts;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (item->isVisible() && item->inherits("QQuickText")) {
                    texts.append(item->property("text").toString());
                }
                for (QQuickItem *child : item->childItems()) {
                    walk(child);
                }
            };
            walk(window->contentItem());
            return texts;
        };
        // The overview's tile, then the account's page with the entry.
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(hostile), 3000);
        QCOMPARE(testsupport::textsShownAsMarkup(window->contentItem()), QStringList());
        fixture.services().navigator()->push(
            {QStringLiteral("AccountShell"), {{QStringLiteral("accountId"), id}}});
        QTRY_VERIFY_WITH_TIMEOUT(shown().count(hostile) >= 2, 3000);
        QCOMPARE(testsupport::textsShownAsMarkup(window->contentItem()), QStringList());
        root->setProviders(nullptr);
        root->setServices(nullptr);
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plain_text.moc"
