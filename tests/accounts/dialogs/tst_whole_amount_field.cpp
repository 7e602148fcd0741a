// The whole-amount field of the withdraw and edit-withdrawal dialogs, typed
// into with keys on the real dialog: a refused keystroke is said beside the
// field, what the field shows is what is saved, and an edited withdrawal's
// amount with decimals is kept while the field is left alone.
#include "app_root_support.h"
#include "accounts/pages/savings_ledger_view_model.h"
#include "ledger/records/account_state.h"
#include "accounts/view_model/account_theme.h"
#include "fixture/screen_fixture.h"
#include "quick_test_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/providers.h"
#include "vellum/app.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Types into the amount field of the two savings dialogs and checks the text shown, the note
// beside it and the entry saved. initTestCase() builds one fixture, window, host and page that the
// tests share, so saved entries pile up from row to row. A test starts a flow on m_page, waits for
// the dialog on m_host, types key by key, confirms with press() and then reads the account's
// state. The helpers need initTestCase() to have run, and inDialog() needs an open dialog.
class TestWholeAmountField : public QObject
{
    Q_OBJECT

    std::unique_ptr<screens::ScreenFixture> m_fixture;
    app::CoinvaleApp *m_root = nullptr;
    app::QmlDialogHost *m_host = nullptr;
    app::SavingsLedgerViewModel *m_page = nullptr;
    QString m_accountId;

    ledger::AccountState &state() { return m_fixture->providers().accountState(m_accountId); }
    QQuickItem *inDialog(const QString &name)
    {
        return testsupport::findItem(m_host->topDialog(), name);
    }
    void typeInto(QQuickItem *field, const QString &keys)
    {
        field->forceActiveFocus();
        QTRY_VERIFY2_WITH_TIMEOUT(field->hasActiveFocus(), "the amount field took no focus", 2000);
        // Keys go to the window, which hands them to the focused item, so the wait for focus has
        // to come first. Sending them singly lets the field judge each intermediate text.
        for (const QChar c : keys) {
            QTest::keyClick(field->window(), c.toLatin1());
        }
    }
    void press(const QString &button)
    {
        QQuickItem *b = inDialog(button);
        QVERIFY(b);
        // Clicks the button's centre in window coordinates, then waits for the dialog to go, so
        // that the next wait for a top dialog cannot find this one.
        QTest::mouseClick(b->window(), Qt::LeftButton, {},
                          b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
        QTRY_VERIFY2_WITH_TIMEOUT(!m_host->topDialog(), "the dialog did not close", 2000);
    }
    std::optional<ledger::TransactionEntry> entry(const QString &id)
    {
        for (const auto &e : state().transactions()) {
            if (e.id() == id) {
                return e;
            }
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        m_fixture = std::make_unique<screens::ScreenFixture>(QStringLiteral("demo"));
        m_root = testsupport::buildApp(binding, *m_fixture);
        QVERIFY(m_root);
        // The cast gives null if the fixture's dialogs are not the real QML host, and the check
        // after it then stops the run.
        m_host = qobject_cast<app::QmlDialogHost *>(m_fixture->services().dialogs());
        QVERIFY(m_host);
        binding.window()->resize(450, 975);
        binding.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(binding.window()));
        m_accountId = m_fixture->accountId(QStringLiteral("Everyday"));
        QVERIFY(!m_accountId.isEmpty());
        auto *theme = new app::AccountTheme(this);
        theme->setServices(&m_fixture->services());
        theme->setAccountId(m_accountId);
        m_page = new app::SavingsLedgerViewModel(this);
        m_page->setServices(&m_fixture->services());
        m_page->setAccountId(m_accountId);
        m_page->setColors(theme->colors());
    }
    void cleanupTestCase()
    {
        testsupport::spin();
        // Providers and services come from the fixture, which goes with the test object, so the
        // root has to drop them while they still exist.
        m_root->setProviders(nullptr);
        m_root->setServices(nullptr);
    }

    void withdrawTypesWholeAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("note");
        QTest::addColumn<double>("saved"); // 0: nothing saved
        // The keys 5, 0, 7 and 5 are taken and the point is not, which leaves 5075, shown grouped.
        // The note is still up at the end, so the digits after the point do not hide it.
        QTest::newRow("a decimal: the point is refused, and said") << "50.75"
                                                                   << "5,075" << true << 5075.0;
        QTest::newRow("grouped as typed") << "1,000"
                                          << "1,000" << false << 1000.0;
        // Nothing is left in the field; confirming still closes the dialog, but no entry is added.
        QTest::newRow("a lone point") << "."
                                      << "" << true << 0.0;
        QTest::newRow("a letter") << "7x"
                                  << "7" << true << 7.0;
    }
    void withdrawTypesWholeAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, note);
        QFETCH(double, saved);
        // Earlier rows leave their withdrawals in the account, so the count is compared with this
        // starting value.
        const int before = int(state().transactions().size());
        app::startFlow(m_page->showWithdrawDialog());
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *field = inDialog(QStringLiteral("amountField"));
        QVERIFY(field);
        QVERIFY(!inDialog(QStringLiteral("amountNote"))->isVisible());
        typeInto(field, typed);
        QCOMPARE(field->property("text").toString(), shown);
        QQuickItem *noteText = inDialog(QStringLiteral("amountNote"));
        QCOMPARE(noteText->isVisible(), note);
        if (note) {
            QCOMPARE(noteText->property("text").toString(), QStringLiteral("Whole amounts only"));
        }
        press(QStringLiteral("confirmButton"));
        // Lets the flow finish its work after the dialog has closed, before the entries are read.
        testsupport::spin();
        const auto entries = state().transactions();
        if (saved == 0) {
            QCOMPARE(entries.size(), before);
            return;
        }
        QCOMPARE(entries.size(), before + 1);
        QCOMPARE(entries.first().amount(), saved);
        QCOMPARE(entries.first().title(), QStringLiteral("Savings Withdrawal"));
    }

    void editKeepsAStoredDecimalUntilChanged_data()
    {
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("note");
        QTest::addColumn<double>("saved");
        QTest::newRow("untouched") << false << ""
                                   << "50.75" << false << 50.75;
        // Taking the 1 would make it 50.751; the key is refused, so the note appears and the
        // amount stays.
        QTest::newRow("a digit after the decimals is refused") << false << "1"
                                                               << "50.75" << true << 50.75;
        QTest::newRow("retyped whole") << true << "60"
                                       << "60" << false << 60.0;
    }
    void editKeepsAStoredDecimalUntilChanged()
    {
        QFETCH(bool, selectAll);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, note);
        QFETCH(double, saved);
        // The entry is added straight to the state, because the withdraw dialog takes no decimals.
        // New entries come first in the list, which is how its id is found.
        state().addTransaction(ledger::TransactionCategory::Spend, 50.75,
                               QStringLiteral("Savings Withdrawal"),
                               QStringLiteral("withdraw: rent"));
        const QString id = state().transactions().first().id();
        app::startFlow(m_page->showEditWithdrawalDialog(id));
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *field = inDialog(QStringLiteral("amountField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("50.75"));
        QVERIFY(!inDialog(QStringLiteral("amountNote"))->isVisible());
        // With the old text selected, the first key replaces it, so 60 stands alone in the field;
        // without this the keys would not start from an empty text.
        if (selectAll) {
            field->forceActiveFocus();
            QMetaObject::invokeMethod(field, "selectAll");
        }
        if (!typed.isEmpty()) {
            typeInto(field, typed);
        }
        QCOMPARE(field->property("text").toString(), shown);
        QCOMPARE(inDialog(QStringLiteral("amountNote"))->isVisible(), note);
        press(QStringLiteral("confirmButton"));
        testsupport::spin();
        const auto edited = entry(id);
        QVERIFY(edited);
        QCOMPARE(edited->amount(), saved);
        QCOMPARE(edited->note(), QStringLiteral("withdraw: rent"));
    }
};

QTEST_MAIN(TestWholeAmountField)
#include "tst_whole_amount_field.moc"
