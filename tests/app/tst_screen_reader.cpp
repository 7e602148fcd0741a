// What a screen reader finds on the screens: names, roles and states read
// through the accessibility interfaces of the app's real root view and QML,
// walked from the window down as assistive technology walks them, and
// pressed through their actions.
#include "accounts/dialogs/dialog_kind.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/sponsored_content.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/records/account_state.h"
#include "qml_flow_support.h"
#include "quick_test_support.h"
#include "vellum/app.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Sponsored content that never shows.
class QuietSponsored final : public app::SponsoredContent
{
public:
    // Neither coroutine suspends before its co_return, so a flow that awaits one of them goes
    // straight on, and no sponsored content comes between a test and its screen.
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

// The request is taken by value because the coroutine can outlive the call that started it: its
// frame then holds the request while the dialog is open. A reference would dangle as soon as the
// caller returned. What the dialog answers is dropped here.
QCoro::Task<void> openDialog(app::DialogHost *host, app::DialogRequest request)
{
    co_await host->open(std::move(request));
}

// Both flags count. A row scrolled out of its list can stay in the tree, marked as offscreen and
// not as invisible, so a test of one flag would let through what nobody sees.
bool showing(QAccessibleInterface *iface)
{
    const QAccessible::State state = iface->state();
    return !state.invisible && !state.offscreen;
}

// Every interface under root, depth first, as a reader walks the tree.
void collect(QAccessibleInterface *root, QList<QAccessibleInterface *> &out)
{
    // A child is put in the list before its own children, and root itself is left out. A null
    // child is skipped, so the callers can use each entry without a check.
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i)) {
            out.append(child);
            collect(child, out);
        }
    }
}

// Text for failure messages, such as ComboBox "Category: All". Null is allowed and gives
// "nothing", so a lookup that failed can be passed in as it is.
QString describe(QAccessibleInterface *iface)
{
    if (!iface) {
        return QStringLiteral("nothing");
    }
    return QStringLiteral("%1 \"%2\"")
        .arg(
            QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role())),
            iface->text(QAccessible::Name));
}

} // namespace

// One app, one window and one set of demo data serve all the tests of this class. init() goes back
// to the home page and cleanup() closes the dialogs, but neither restores the data: an entry that
// one test deletes is gone for the tests after it.
class TestScreenReader : public QObject
{
    Q_OBJECT

    testsupport::ShownRoot m_app;
    // Set in initTestCase() and not owned here. The helpers below use it without a check, so they
    // work only after that point.
    QQuickWindow *m_window = nullptr;

    // Gives null while no such item exists, which lets callers poll it with QTRY_VERIFY until a
    // page has been built.
    QQuickItem *find(const QString &name) const
    {
        return testsupport::findItem(m_window->contentItem(), name);
    }
    QAccessibleInterface *windowInterface() const
    {
        return QAccessible::queryAccessibleInterface(m_window);
    }
    // Walks the tree anew on each call, so the list is a snapshot. Qt owns the interfaces and
    // deletes them with their objects: don't keep the list across a step that can destroy items.
    // With no root, the walk starts at the window.
    QList<QAccessibleInterface *> tree(QAccessibleInterface *root = nullptr) const
    {
        QList<QAccessibleInterface *> all;
        collect(root ? root : windowInterface(), all);
        return all;
    }
    // The first showing interface of that role (any role for NoRole) and
    // name in the window's tree.
    QAccessibleInterface *shown(QAccessible::Role role, const QString &name) const
    {
        // The name must match in full. For a control whose name carries its current value, use
        // shownStartingWith() unless that value is known.
        for (QAccessibleInterface *iface : tree()) {
            if ((role == QAccessible::NoRole || iface->role() == role) &&
                iface->text(QAccessible::Name) == name && showing(iface)) {
                return iface;
            }
        }
        return nullptr;
    }
    // The same among the interfaces of the items under root (a dialog).
    QAccessibleInterface *shownIn(QQuickItem *root, QAccessible::Role role,
                                  const QString &name) const
    {
        // The search still goes through the window's whole tree and then keeps what lies under
        // root by the chain of parent items. An element that the reader can't reach from the
        // window is therefore not found, even if its item is inside the dialog.
        for (QAccessibleInterface *iface : tree()) {
            auto *item = qobject_cast<QQuickItem *>(iface->object());
            bool under = false;
            // The climb starts at the item itself, so root counts as being under root. An
            // interface whose object is not a QQuickItem gives a null item, skips the loop and is
            // passed over.
            for (QQuickItem *i = item; i && !under; i = i->parentItem()) {
                under = i == root;
            }
            if (under && iface->role() == role && iface->text(QAccessible::Name) == name &&
                showing(iface)) {
                return iface;
            }
        }
        return nullptr;
    }
    // The first showing interface of that role whose name begins so.
    QAccessibleInterface *shownStartingWith(QAccessible::Role role, const QString &start) const
    {
        // Made for drop-downs, whose name is a label followed by the current choice: "Category: "
        // finds the box whether it reads "Category: All" or "Category: Income".
        for (QAccessibleInterface *iface : tree()) {
            if (iface->role() == role && iface->text(QAccessible::Name).startsWith(start) &&
                showing(iface)) {
                return iface;
            }
        }
        return nullptr;
    }
    QStringList shownNames(QAccessibleInterface *root, QAccessible::Role role) const
    {
        // Names come in the tree's order and repeat when several elements share one, so the size
        // is the number of showing elements, not of different names.
        QStringList names;
        for (QAccessibleInterface *iface : tree(root)) {
            if (iface->role() == role && showing(iface)) {
                names.append(iface->text(QAccessible::Name));
            }
        }
        return names;
    }
    // Whether the interface is a child of its parent, up to the window:
    // what a reader that walks the tree can reach.
    bool inTree(QAccessibleInterface *iface) const
    {
        QAccessibleInterface *top = windowInterface();
        // The cap of 100 steps ends the climb if the parents should form a loop; running into it
        // counts as not in the tree.
        for (int depth = 0; iface && depth < 100; ++depth) {
            if (iface == top) {
                return true;
            }
            // Asking for the parent is not enough. An element can name a parent that doesn't list
            // it among its children, and a reader coming from the top would then never meet it, so
            // each link is checked in both directions.
            QAccessibleInterface *parent = iface->parent();
            if (!parent || parent->indexOfChild(iface) < 0) {
                return false;
            }
            iface = parent;
        }
        return false;
    }
    // Takes null so that the result of a lookup can be passed straight in: a missing control gives
    // false and fails the caller's QVERIFY. True means that the action was sent, not that it had
    // an effect, so callers check the effect themselves.
    [[nodiscard]] bool press(QAccessibleInterface *iface)
    {
        if (!iface || !iface->actionInterface()) {
            return false;
        }
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Lets the events that the press caused be handled before the caller looks at the screen.
        testsupport::spin();
        return true;
    }
    void open(const char *typeName, QVariantMap properties)
    {
        app::DialogRequest request;
        // Turns the type name into its kind by trying the values from 0 up to WithdrawalOptions. A
        // kind numbered after that one would not be found, and with no match the request keeps the
        // kind it was made with.
        for (int k = 0; k <= int(app::DialogKind::WithdrawalOptions); ++k) {
            if (app::dialogTypeName(app::DialogKind(k)) == QLatin1String(typeName)) {
                request.kind = app::DialogKind(k);
            }
        }
        request.properties = std::move(properties);
        // Returns while the dialog is still open, since the flow ends when the dialog does.
        // Callers therefore wait for the dialog to appear before they use it.
        app::startFlow(openDialog(m_app.host, std::move(request)));
    }
    QVariantMap forAccount(const char *name) const
    {
        return {{QStringLiteral("accountId"), m_app.fixture->accountId(QString::fromLatin1(name))}};
    }
    // The checks in here return from this helper alone: a test that calls it goes on to its next
    // line with the failure already recorded.
    void openShellTab(int tab)
    {
        m_app.fixture->services().navigator()->push(
            {QStringLiteral("AccountShell"), forAccount("Everyday")});
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("accountShell")), 2000);
        QQuickItem *stack = find(QStringLiteral("navigator"));
        QVERIFY(stack);
        // The page exists before its transition has ended. Waiting for the navigator to settle
        // keeps the lookups that follow from running while pages are still changing.
        QTRY_VERIFY2_WITH_TIMEOUT(!stack->property("busy").toBool(),
                                  "the page transition did not end", 3000);
        auto *model = find(QStringLiteral("accountShell"))->property("model").value<QObject *>();
        QVERIFY(model);
        // The method is called by its name, so a renamed selectTab is not noticed by the compiler.
        // The result is not checked here; the wait for the index on the next line shows whether
        // the call worked.
        QMetaObject::invokeMethod(model, "selectTab", Q_ARG(int, tab));
        QTRY_COMPARE_WITH_TIMEOUT(model->property("index").toInt(), tab, 2000);
        testsupport::spin();
    }
    // Null when there is no list on the page, so callers check the result first.
    QAccessibleInterface *entryList()
    {
        QQuickItem *list = find(QStringLiteral("entryList"));
        return list ? QAccessible::queryAccessibleInterface(list) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.show(std::make_unique<screens::ScreenFixture>(
            QStringLiteral("demo"), screens::ScreenFixture::defaultNow(), nullptr,
            std::make_shared<QuietSponsored>())));
        m_window = vellum::AppBinding::ensureInitialized().window();
        // Items get active focus only in a window that has the keyboard, and the focus and
        // drop-down tests depend on it, so the window must be active before the first of them
        // runs.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("homePage")), 5000);
    }
    void cleanupTestCase() { m_app.release(); }

    // QtTest runs this before each test function and before each data row, so every row starts on
    // the home page, whatever page the last one ended on.
    void init()
    {
        m_app.fixture->services().navigator()->replaceWithHome();
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("homePage")), 5000);
    }
    void cleanup()
    {
        // Runs after a failed test too, so a dialog left by an early return doesn't reach the next
        // one. The loop has no turn of the event loop in it: it ends because close changes what
        // topDialog() gives. The argument is a QVariant since functions written in QML take their
        // parameters as such.
        while (QQuickItem *left = m_app.host->topDialog()) {
            QMetaObject::invokeMethod(left, "close", Q_ARG(QVariant, QVariant()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_app.host->openCount(), 0, 2000);
        // The host's count and the items are checked apart. A dialog that is no longer counted may
        // still have its item in the layer, where the next test's lookups would find it.
        QQuickItem *layer = find(QStringLiteral("overlayLayer"));
        QVERIFY(layer);
        QTRY_VERIFY2_WITH_TIMEOUT(layer->childItems().isEmpty(), "a closed dialog stayed on screen",
                                  3000);
    }

    // Each hidden field is a password field named by its label.
    void passwordFieldsAreNamed_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("unlock") << "PasswordAuthDialog" << QStringList{"Password"};
        QTest::newRow("change password")
            << "ChangePasswordDialog"
            << QStringList{"Current Password", "New Password", "Confirm New Password"};
        QTest::newRow("remove password")
            << "RemovePasswordDialog" << QStringList{"Current Password"};
        QTest::newRow("recovery pin") << "RecoveryPinDialog" << QStringList{"4-digit PIN"};
        QTest::newRow("new password")
            << "SetNewPasswordDialog" << QStringList{"New password", "Confirm password"};
        QTest::newRow("export passphrase")
            << "PassphraseDialog" << QStringList{"Passphrase", "Confirm passphrase"};
    }
    void passwordFieldsAreNamed()
    {
        QFETCH(QString, dialog);
        QFETCH(QStringList, names);
        if (dialog == QLatin1String("PassphraseDialog")) {
            // The host is a parameter and not a capture on purpose. The lambda object is a
            // temporary that is gone after this statement, while the coroutine still waits for the
            // dialog; a capture would be read from a destroyed object, but a parameter is kept in
            // the coroutine's frame.
            app::startFlow([](app::DialogHost *host) -> QCoro::Task<void> {
                co_await app::promptForPassphrase(*host, app::PassphrasePrompts::exportMessage,
                                                  true, app::PassphrasePrompts::exportTitle);
            }(m_app.host));
        } else {
            open(dialog.toLatin1().constData(), forAccount("Private"));
        }
        QVERIFY(testsupport::waitForDialog(*m_app.host, {}));
        QStringList found;
        for (QAccessibleInterface *iface : tree()) {
            // Requiring the passwordEdit state means that a field which shows its text in the
            // clear is not collected, and so fails below as missing.
            if (iface->role() == QAccessible::EditableText && iface->state().passwordEdit &&
                showing(iface)) {
                found.append(iface->text(QAccessible::Name));
            }
        }
        // Each expected name must be there, but further password fields are no failure as long as
        // they have a name.
        for (const QString &name : std::as_const(names)) {
            QVERIFY2(
                found.contains(name),
                qPrintable(
                    QStringLiteral("no password field \"%1\" in %2").arg(name, found.join(u", "))));
        }
        QVERIFY2(!found.contains(QString()), "a password field has no name");
    }

    // An error is read where it shows, and with the field it belongs to.
    void errorsAreRead()
    {
        open("PasswordAuthDialog", forAccount("Private"));
        QQuickItem *dialog = testsupport::waitForDialog(*m_app.host, {});
        QVERIFY(dialog);
        QQuickItem *field = testsupport::findByName(dialog, QStringLiteral("field"));
        QVERIFY(field);
        // The text is set as a property and unlock is called directly, so this part tests how the
        // error is reported and not the typing.
        field->setProperty("text", QStringLiteral("wrong"));
        QMetaObject::invokeMethod(dialog, "unlock");
        QTRY_VERIFY_WITH_TIMEOUT(
            shown(QAccessible::StaticText, QStringLiteral("Incorrect password")), 2000);
        // A reader that stands on the field hears its description, so the error must be there as
        // well as in the separate text.
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description),
                 QStringLiteral("Incorrect password"));
        // shown() searches the whole window, so this dialog has to be gone before the checks on
        // the next one.
        QMetaObject::invokeMethod(dialog, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(m_app.host->openCount(), 0, 2000);

        // "Create" with nothing filled in, pressed as a reader presses it.
        QQuickItem *button = find(QStringLiteral("createAccountButton"));
        QVERIFY(button);
        auto *controller = button->findChild<QObject *>(QStringLiteral("createAccountController"));
        // With a null controller, invokeMethod returns false, so this check also covers a
        // controller that was not found.
        QVERIFY(QMetaObject::invokeMethod(controller, "showCreateAccountDialog"));
        QVERIFY(testsupport::waitForDialog(*m_app.host, QStringLiteral("createAccountDialog")));
        // One press must bring up both messages. They are looked for without a retry, so they have
        // to be there once press() has let the events run.
        QVERIFY(press(shown(QAccessible::Button, QStringLiteral("Create"))));
        QVERIFY(shown(QAccessible::StaticText, QStringLiteral("Please enter an account name")));
        QVERIFY(shown(QAccessible::StaticText, QStringLiteral("Please select a currency")));
    }

    // What has the keyboard is what the reader is told has it: an item of
    // the tree with its role and name, never a part left out of the tree.
    void focusIsReported_data()
    {
        // Roles travel as int and are compared as int in the test. The name column holds the start
        // of the name, so "Category: " fits whatever choice the drop-down has at the time.
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("navigation tab") << "tab" << int(QAccessible::PageTab) << "Analytics";
        QTest::newRow("category drop-down")
            << "dropdown" << int(QAccessible::ComboBox) << "Category: ";
        QTest::newRow("entry editor category box")
            << "editor" << int(QAccessible::CheckBox) << "Income";
        QTest::newRow("theme colour") << "theme" << int(QAccessible::ComboBox) << "Theme color: ";
    }
    void focusIsReported()
    {
        QFETCH(QString, where);
        QFETCH(int, role);
        QFETCH(QString, name);
        QQuickItem *target = nullptr;
        if (where == QLatin1String("tab")) {
            openShellTab(0);
            target = testsupport::findItem(find(QStringLiteral("destinationAnalytics")),
                                           QStringLiteral("destinationPress"));
        } else if (where == QLatin1String("dropdown")) {
            openShellTab(0);
            // Here the object name is combined with the start of the accessible name, which picks
            // the category's drop-down among the openers.
            target = testsupport::findVisible(m_window->contentItem(), [](QQuickItem *i) {
                return i->objectName() == QLatin1String("dropdownOpener") &&
                       testsupport::accessibleName(i).startsWith(QLatin1String("Category"));
            });
        } else if (where == QLatin1String("editor")) {
            open("TransactionDialog", forAccount("Everyday"));
            QQuickItem *dialog = testsupport::waitForDialog(*m_app.host, {});
            QVERIFY(dialog);
            target = testsupport::findByType(
                testsupport::findItem(dialog, QStringLiteral("categoryTileIncome")),
                "QQuickCheckBox");
        } else {
            openShellTab(4);
            QQuickItem *field = find(QStringLiteral("themeField"));
            QVERIFY(field);
            target = testsupport::findByType(field, "QQuickAbstractButton");
        }
        // The branches above don't all check what they find; a target that was not found ends the
        // test here.
        QVERIFY(target);
        // The reason says that the focus came from the keyboard, as it does for someone who moves
        // with Tab.
        target->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(target->hasActiveFocus());

        // Asks from the window down, as a reader does, and not the target itself. If focus sits on
        // an inner part that the tree leaves out, the role, the name or the inTree() check below
        // gives it away.
        QAccessibleInterface *focus = windowInterface()->focusChild();
        QVERIFY(focus);
        QVERIFY2(int(focus->role()) == role && focus->text(QAccessible::Name).startsWith(name),
                 qPrintable(describe(focus) + " on " + focus->object()->metaObject()->className() +
                            " " + focus->object()->objectName()));
        QVERIFY(focus->state().focused);
        QVERIFY2(inTree(focus), qPrintable(describe(focus) + " is not in the tree"));
    }

    // A control that cannot be used says so, and stops being focusable.
    void disabledIsReported()
    {
        QQuickItem *create = find(QStringLiteral("createAccountButton"));
        QVERIFY(create);
        QAccessibleInterface *createButton = shown(QAccessible::Button, "Create Account");
        QVERIFY(createButton);
        QVERIFY(!createButton->state().disabled);
        // As when the accounts cannot be saved.
        create->setEnabled(false);
        // The same interface is asked again: state() is worked out at each call, so the change
        // shows without a new lookup.
        QVERIFY(createButton->state().disabled);
        QVERIFY(!createButton->state().focusable);
        // The app is shared, so the button must be usable again for the tests that follow.
        create->setEnabled(true);
        QVERIFY(!createButton->state().disabled);

        // An account without a password: the biometric switch is off limits.
        openShellTab(4);
        QAccessibleInterface *biometric =
            shown(QAccessible::CheckBox, QStringLiteral("Enable Biometric Login"));
        QVERIFY(biometric);
        QVERIFY(biometric->state().disabled);
        // The counterpart to the switch above: it shows that the disabled state belongs to that
        // one control and not to the page as a whole.
        QAccessibleInterface *background =
            shown(QAccessible::CheckBox, QStringLiteral("Enable Background Processing"));
        QVERIFY(background);
        QVERIFY(!background->state().disabled);
    }

    // Rows a filter takes away, and a deleted entry, leave the tree.
    void rowsThatLeaveTheListLeaveTheTree()
    {
        openShellTab(0);
        const QString accountId = m_app.fixture->accountId(QStringLiteral("Everyday"));
        // Several entries can share a title and differ in category, hence a multi-hash. The titles
        // are read before anything is changed, because rows are known by their names alone.
        QMultiHash<QString, ledger::TransactionCategory> categories;
        QHash<QString, int> titleCount;
        for (const auto &entry :
             m_app.fixture->services().providers()->accountState(accountId).transactions()) {
            categories.insert(entry.title(), entry.category());
            ++titleCount[entry.title()];
        }
        QAccessibleInterface *list = entryList();
        QVERIFY(list);
        // (In the tree's order, which is not the screen's once rows are reused.)
        const auto sortedRows = [&] {
            QStringList rows = shownNames(list, QAccessible::Button);
            rows.sort();
            return rows;
        };
        const QStringList allRows = sortedRows();
        QVERIFY(allRows.size() > 2);

        // "Income" picked from the category drop-down as a reader picks it.
        QVERIFY(press(shownStartingWith(QAccessible::ComboBox, QStringLiteral("Category: "))));
        QVERIFY(press(shown(QAccessible::ListItem, QStringLiteral("Income"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QAccessible::ComboBox, QStringLiteral("Category: Income")),
                                 2000);
        // Once the list has laid out its rows again, only income shows.
        const auto notIncome = [&] {
            QStringList others;
            for (const QString &title : shownNames(list, QAccessible::Button)) {
                // A title passes if at least one of its entries is income. With two entries of the
                // same title, one income and one not, a row of that title is accepted, since its
                // name can't tell which of them it is. A title unknown to the hash counts as not
                // income.
                if (!categories.values(title).contains(ledger::TransactionCategory::Income)) {
                    others.append(title);
                }
            }
            return others;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(notIncome().isEmpty(),
                                  qPrintable(notIncome().join(u", ") + " still show"), 3000);
        // An empty list would pass the check above without proving anything.
        QVERIFY(!shownNames(list, QAccessible::Button).isEmpty());
        QVERIFY(press(shown(QAccessible::ComboBox, QStringLiteral("Category: Income"))));
        QVERIFY(press(shown(QAccessible::ListItem, QStringLiteral("All"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QAccessible::ComboBox, QStringLiteral("Category: All")),
                                 2000);

        // Delete a row whose title no other entry has: options, then the
        // confirmation, which reads its question and not only its buttons.
        // (Once the rows of all categories are laid out again.)
        QTRY_COMPARE_WITH_TIMEOUT(sortedRows(), allRows, 3000);
        QString unique;
        for (const QString &title : std::as_const(allRows)) {
            // The count covers all the account's entries, also those not on screen. If another
            // entry had the same title, its row could still show after the deletion and the last
            // check of this test would fail for no good reason.
            if (titleCount.value(title) == 1) {
                unique = title;
                break;
            }
        }
        QVERIFY2(!unique.isEmpty(), "the demo account shows no row with a title of its own");
        QVERIFY(press(shown(QAccessible::Button, unique)));
        QQuickItem *options = testsupport::waitForDialog(*m_app.host, {});
        QVERIFY2(options, qPrintable(QStringLiteral("pressing %1 opened %2 dialogs")
                                         .arg(unique)
                                         .arg(m_app.host->openCount())));
        // The search is held to one dialog because the options and the confirmation each have a
        // button named "Delete".
        QVERIFY(press(shownIn(options, QAccessible::Button, QStringLiteral("Delete"))));
        QQuickItem *confirm =
            testsupport::waitForDialog(*m_app.host, QStringLiteral("confirmDeleteDialog"));
        QVERIFY(confirm);
        // The question is taken from the dialog, so the test doesn't depend on its wording. It
        // must not be empty, or a static text without a name could pass for it.
        const QString question = confirm->property("message").toString();
        QVERIFY(!question.isEmpty());
        QVERIFY2(shownIn(confirm, QAccessible::StaticText, question), "the question is not read");
        QVERIFY(press(shownIn(confirm, QAccessible::Button, QStringLiteral("Delete"))));
        QTRY_COMPARE_WITH_TIMEOUT(m_app.host->openCount(), 0, 2000);
        // The dialogs may close before the list has dropped the row, so this is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!shownNames(list, QAccessible::Button).contains(unique), 2000);
    }

    // The rows of an open list that lie outside its popup are not showing.
    void listRowsOutsideThePopupAreNotShowing()
    {
        openShellTab(4);
        QVERIFY(press(shownStartingWith(QAccessible::ComboBox, QStringLiteral("Theme color: "))));
        QQuickItem *options = find(QStringLiteral("themeOptions"));
        QVERIFY(options);
        QTRY_VERIFY_WITH_TIMEOUT(options->isVisible(), 2000);
        testsupport::spin();
        // Collected from the whole window. The check for "Teal" that follows makes sure that the
        // list was found at all; without it, no rows would pass as few rows.
        const QStringList rows = shownNames(windowInterface(), QAccessible::ListItem);
        QVERIFY2(rows.contains(QStringLiteral("Teal")), qPrintable(rows.join(u", ")));
        // Twenty colours of 44 each do not fit in the list's 400.
        QVERIFY2(rows.size() < 20, qPrintable(rows.join(u", ")));
        // Twenty rows of 44 make 880, and 400 holds 9 whole rows (396), with at most parts of two
        // more. This colour must be among those left outside.
        QVERIFY(!rows.contains(QStringLiteral("Orange Accent")));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!options->isVisible(), 2000);
    }

    // Texts that inform are read, not only the buttons under them.
    void informativeTextsAreRead_data()
    {
        // The expected text is also one of the properties given to the dialog, so the test follows
        // it from the request to what is read.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("text");
        QTest::newRow("confirm delete")
            << "ConfirmDeleteDialog"
            << QVariantMap{{"title", "Delete Everything"}, {"message", "All accounts go."}}
            << "All accounts go.";
        QTest::newRow("import summary")
            << "ImportConfirmDialog" << QVariantMap{{"message", "3 accounts will be added."}}
            << "3 accounts will be added.";
        QTest::newRow("about") << "OverviewAboutDialog"
                               << QVariantMap{{"version", "1.0"}, {"details", "Made with care."}}
                               << "Made with care.";
    }
    void informativeTextsAreRead()
    {
        QFETCH(QString, dialog);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, text);
        open(dialog.toLatin1().constData(), properties);
        QQuickItem *shownDialog = testsupport::waitForDialog(*m_app.host, {});
        QVERIFY(shownDialog);
        // Any role will do, but the name must be exactly this text: it has to be read as an
        // element of its own and not as part of a longer name.
        QVERIFY2(shown(QAccessible::NoRole, text), qPrintable(text + " is not read"));
    }

    // A drop-down opened from the keyboard gives its field the focus back
    // with the focus mark, after Escape and after a pick.
    void dropDownFieldKeepsItsMark_data()
    {
        // closeKey is the key pressed while the list is open: Escape leaves it without a choice,
        // Return makes one.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("closeKey");
        QTest::newRow("category, Escape") << 0 << "Category: " << int(Qt::Key_Escape);
        QTest::newRow("category, pick") << 0 << "Category: " << int(Qt::Key_Return);
        QTest::newRow("theme colour, Escape") << 4 << "Theme color: " << int(Qt::Key_Escape);
    }
    void dropDownFieldKeepsItsMark()
    {
        QFETCH(int, tab);
        QFETCH(QString, opener);
        QFETCH(int, closeKey);
        openShellTab(tab);
        QAccessibleInterface *box = shownStartingWith(QAccessible::ComboBox, opener);
        QVERIFY(box);
        auto *field = qobject_cast<QQuickItem *>(box->object());
        // visualFocus is true only for focus that came by the keyboard, so the reason given here
        // matters: with a mouse reason the next check would fail.
        field->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(field->property("visualFocus").toBool());
        QTest::keyClick(m_window, Qt::Key_Space);
        // Wait until the list has taken the focus. Otherwise the closing key could reach the field
        // itself, and the check for its return would pass at once because the focus had never
        // left.
        QTRY_VERIFY_WITH_TIMEOUT(!field->hasActiveFocus(), 2000);
        QTest::keyClick(m_window, Qt::Key(closeKey));
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 2000);
        // Having the focus again is not enough: if it were given back with a reason that is not
        // the keyboard's, the field would be active with no mark to show where the user is.
        QVERIFY2(field->property("visualFocus").toBool(), "the field lost its focus mark");
    }

    // The period's title on the account page.
    void pageTextsAreRead()
    {
        openShellTab(0);
        QQuickItem *title =
            testsupport::findByName(m_window->contentItem(), QStringLiteral("totalsTitle"));
        QVERIFY(title);
        // The expected words are read from the item itself, so the test holds for whatever period
        // the page shows.
        QVERIFY(shown(QAccessible::NoRole, title->property("text").toString()));
    }
};

QTEST_MAIN(TestScreenReader)
#include "tst_screen_reader.moc"
