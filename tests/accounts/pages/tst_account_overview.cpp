// The overview's behaviour: counts and rows from the store, what the list area
// says while loading or after a failed load, the page theme, the unlock flow's
// dialogs and waits, and the create flow.
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/pages/account_overview_model.h"
#include "accounts/services/accounts_services.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "accounts/widgets/create_account_controller.h"
#include "fixture/screen_fixture.h"
#include "platform/preference_store.h"
#include "plugins/local_auth.h"
#include "plugins/protected_storage.h"
#include "scripted_dialog_host.h"
#include "kit/services/auth_service.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/navigator.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using app::AccountOverviewModel;
using ledger::AccountsStore;

namespace {

// Stands in for the device's biometric support. The one flag given at construction answers all
// three capability questions, so they can't contradict each other, and no call suspends.
class FakeLocalAuth final : public plugins::LocalAuth
{
public:
    explicit FakeLocalAuth(bool available)
        : m_available(available)
    {
    }
    QCoro::Task<bool> isDeviceSupported() override { co_return m_available; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return m_available; }
    QCoro::Task<QList<plugins::BiometricKind>> availableBiometrics() override
    {
        co_return m_available ? QList<plugins::BiometricKind>{plugins::BiometricKind::Fingerprint}
                              : QList<plugins::BiometricKind>{};
    }
    QCoro::Task<bool> authenticate(QString, plugins::AuthenticationOptions) override
    {
        // A direct prompt is refused whatever the flag says. Whether a biometric unlock passes in
        // these tests is decided by the answer queued on the scripted dialog host, not here.
        co_return false;
    }

private:
    bool m_available;
};

// Screen services over a fixture's store with a scripted dialog host.
struct Harness
{
    // The defaults give the "demo" fixture, no biometrics and a light theme. The model gets its
    // services last, once the accounts services are attached, so it starts against a complete set.
    explicit Harness(const QString &fixtureName = QStringLiteral("demo"), bool biometrics = false,
                     bool dark = false)
        : fixture(fixtureName)
    {
        dialogs = new testsupport::ScriptedDialogHost();
        brightness = std::make_shared<app::FixedBrightness>(dark);
        app::AppServices::Parts parts;
        parts.providers = &fixture.providers();
        // The harness keeps its own plain pointer to the host so that tests can queue answers and
        // read the calls. It never deletes the host itself.
        parts.dialogs = dialogs;
        parts.clock = fixture.sharedClock();
        // The brightness is shared with the harness, which lets a test flip it later and watch the
        // model follow.
        parts.brightness = brightness;
        services = std::make_unique<app::AppServices>(parts);
        app::AccountsServices::Parts accounts;
        accounts.localAuth = std::make_shared<FakeLocalAuth>(biometrics);
        app::AccountsServices::attach(*services, std::move(accounts));
        model = new AccountOverviewModel();
        model->setServices(services.get());
    }
    // The destructor body runs before any member is destroyed, so the model goes while the
    // services and the store still exist. A test may have deleted the model already and left null
    // here, which delete accepts.
    ~Harness() { delete model; }

    AccountsStore &store() { return fixture.store(); }
    app::Navigator &navigator() { return *services->navigator(); }
    app::ManualScreenClock &clock() { return fixture.clock(); }
    // The account ids of the shells pushed so far.
    QStringList shellsPushed()
    {
        QStringList ids;
        // This reads the navigator's present stack, so a shell that has been popped is no longer
        // listed. doubleTapOpensOneShell relies on that after its pop().
        for (const auto &route : navigator().stack()) {
            if (route.component == QLatin1String("AccountShell")) {
                ids.append(route.properties.value(QStringLiteral("accountId")).toString());
                // A shell opened on another tab gets a suffix on its id, so a comparison with the
                // plain id fails and shows why. A missing property converts to 0 and passes.
                if (route.properties.value(QStringLiteral("initialTab")).toInt() != 0) {
                    ids.last() += QStringLiteral(" (not on tab 0)");
                }
            }
        }
        return ids;
    }

    // Members are destroyed in reverse order, so the services go before the fixture, whose
    // providers they hold by plain pointer. Keep the fixture first.
    screens::ScreenFixture fixture;
    testsupport::ScriptedDialogHost *dialogs;
    std::shared_ptr<app::FixedBrightness> brightness;
    std::unique_ptr<app::AppServices> services;
    AccountOverviewModel *model;
};

// Protected storage that holds its first read until release(), or fails.
class HeldStorage final : public plugins::ProtectedStorage
{
public:
    // With fail set, read() and write() throw. Otherwise reads wait for release() and then go to a
    // real in-memory storage.
    explicit HeldStorage(bool fail)
        : m_fail(fail)
        , m_inner(plugins::ProtectedStorage::inMemory())
    {
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Failure is tested before the gate, so a failing storage reports its error at once, even
        // if release() was never called. The exception reaches whoever awaits the task.
        if (m_fail) {
            throw ledger::StateError(QStringLiteral("No keyring"));
        }
        // Only a read made before release() suspends here; later ones go straight to the inner
        // storage. Writes are not gated, so a test can store a key at any time.
        if (!m_released) {
            Awaitable wait{this};
            co_await wait;
        }
        co_return co_await m_inner->read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        if (m_fail) {
            throw ledger::StateError(QStringLiteral("No keyring"));
        }
        co_await m_inner->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { co_await m_inner->remove(key); }
    QCoro::Task<QMap<QString, QString>> readAll() override
    {
        co_return co_await m_inner->readAll();
    }
    QCoro::Task<void> removeAll() override { co_await m_inner->removeAll(); }

    void release()
    {
        // The flag is set before the resume, so a further read made by the resumed coroutine
        // doesn't wait again. With nobody waiting, release() simply opens the gate for later
        // reads.
        m_released = true;
        // The exchange empties the handle first, so a second release() can't resume the same
        // coroutine twice. The waiting read continues inside this call, up to its next suspension.
        if (auto h = std::exchange(m_waiting, {})) {
            h.resume();
        }
    }

private:
    struct Awaitable
    {
        HeldStorage *self;
        bool await_ready() const noexcept { return self->m_released; }
        // There is room for a single handle, so at most one read may be waiting at a time.
        void await_suspend(std::coroutine_handle<> h) noexcept { self->m_waiting = h; }
        void await_resume() const noexcept {}
    };
    bool m_fail;
    bool m_released = false;
    // Set only while a read() is suspended. It refers to that coroutine's frame without owning it,
    // so the frame must still exist when release() is called.
    std::coroutine_handle<> m_waiting;
    std::unique_ptr<plugins::ProtectedStorage> m_inner;
};

// Providers whose store keeps its key in `storage` and its preferences in
// `prefs`, with boxes in memory.
app::ProviderContainer::Factories storeOver(std::shared_ptr<plugins::ProtectedStorage> storage,
                                            std::shared_ptr<ledger::LedgerPreferences> prefs)
{
    app::ProviderContainer::Factories f;
    // The lambda captures both shared pointers by value, so the factory can run after storeOver()
    // has returned and its parameters are gone.
    f.accountsStore = [storage, prefs] {
        ledger::AccountsStoreServices s;
        s.protectedStorage = storage;
        s.preferences = prefs;
        // New boxes are made on each call, so nothing kept in boxes passes from one store to
        // another. Only the storage and the preferences are shared.
        s.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
        return std::make_unique<AccountsStore>(std::move(s));
    };
    f.authService = [] {
        return std::make_unique<app::AuthService>(app::AuthServiceDependencies{});
    };
    return f;
}

// The services of a page over `providers`, with a scripted dialog host.
app::AppServices::Parts scriptedParts(app::ProviderContainer &providers)
{
    app::AppServices::Parts parts;
    parts.providers = &providers;
    // No other pointer to this host is kept. A test that needs its calls gets it back through
    // services.dialogs() and a cast.
    parts.dialogs = new testsupport::ScriptedDialogHost();
    parts.brightness = std::make_shared<app::FixedBrightness>(false);
    return parts;
}

} // namespace

// Each test slot builds its own objects, so no state passes between tests and their order doesn't
// matter. A slot with a matching _data function runs once for each row of its table.
class TestAccountOverview : public QObject
{
    Q_OBJECT

private slots:
    void countsFollowTheStore()
    {
        Harness empty(QStringLiteral("empty"));
        QCOMPARE(empty.model->totalCount(), 0);
        QCOMPARE(empty.model->unlockedCount(), 0);
        QCOMPARE(empty.model->lockedCount(), 0);
        // An empty ledger shows the empty state only because loading is over; the two are checked
        // together since the page must not confuse them.
        QVERIFY(!empty.model->loading());
        QVERIFY(empty.model->showEmpty());
        QVERIFY(empty.model->statusText().isEmpty());

        Harness h;
        // The demo fixture holds two open accounts and the locked "Private" one, 2 + 1 = 3. Later
        // tests count from these numbers.
        QCOMPARE(h.model->totalCount(), 3);
        QCOMPARE(h.model->unlockedCount(), 2);
        QCOMPARE(h.model->lockedCount(), 1);
        QVERIFY(!h.model->showEmpty());
        const auto &rows = h.model->accounts()->rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).name, QStringLiteral("Everyday"));
        QCOMPARE(rows.at(2).name, QStringLiteral("Private"));
        QVERIFY(!rows.at(0).locked);
        QVERIFY(rows.at(2).locked);

        // A new account is one inserted row; a rename changes one row; the
        // other tiles are not rebuilt.
        QSignalSpy inserted(h.model->accounts(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(h.model->accounts(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(h.model->accounts(), &QAbstractItemModel::modelReset);
        // The id is kept because the rename below has to address this same account.
        const QString id = ledger::waitForTask(h.store().createAccount(QStringLiteral("Travel"),
                                                                       QStringLiteral("EUR")))
                               .id();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(h.model->totalCount(), 4);
        QCOMPARE(h.model->unlockedCount(), 3);
        AccountsStore::AccountChanges rename;
        rename.name = QStringLiteral("Trips");
        ledger::waitForTask(h.store().updateAccount(id, rename));
        QCOMPARE(changed.size(), 1);
        // The first argument of dataChanged is the top left index. The new account was appended
        // after rows 0 to 2, so its rename must touch row 3.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 3);
        // Checked after both the insertion and the rename, so neither may fall back on resetting
        // the whole model.
        QCOMPARE(reset.size(), 0);

        // Deleting every account brings the empty state back.
        for (const auto &a : h.store().accounts()) {
            ledger::waitForTask(h.store().deleteAccount(a.id()));
        }
        QCOMPARE(h.model->totalCount(), 0);
        QCOMPARE(h.model->lockedCount(), 0);
        QVERIFY(h.model->showEmpty());
    }

    // While the store loads, the list area says nothing (no flash of "No
    // accounts yet."); a failed load or a missing device key says so instead.
    void loadingAndFailedLoads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("still loading") << "held";
        QTest::newRow("unreadable data") << "garbage";
        QTest::newRow("no device key") << "nokey";
    }
    void loadingAndFailedLoads()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // Only the "nokey" row makes the storage throw. The other two read normally, the held one
        // after its release further down.
        auto storage = std::make_shared<HeldStorage>(kind == QLatin1String("nokey"));
        // The gate is opened before any store exists, so in these rows the load runs through
        // without waiting. Only the "held" row keeps it shut.
        if (kind != QLatin1String("held")) {
            storage->release();
        }
        auto prefs = ledger::LedgerPreferences::fromPlatform(
            platform::PreferenceStore::openFile(dir.filePath(QStringLiteral("prefs.json"))));
        if (kind == QLatin1String("garbage")) {
            // Damaged sealed data under a device key that reads.
            ledger::waitForTask(
                storage->write(AccountsStore::encryptionKeyName,
                               QString::fromLatin1(QByteArray(32, 'k').toBase64())));
            prefs->setString(AccountsStore::accountsKey,
                             QStringLiteral("{\"iv\":\"x\",\"data\":\"y\"}"));
        }
        // The deleter does nothing, so this second pointer does not own the storage. The local
        // variable above frees it, and since it is declared before the providers it outlives them
        // and their store.
        app::ProviderContainer providers(storeOver(
            std::shared_ptr<plugins::ProtectedStorage>(storage.get(), [](auto *) {}), prefs));
        app::AppServices services(scriptedParts(providers));
        AccountOverviewModel model;
        QSignalSpy status(&model, &AccountOverviewModel::statusChanged);
        model.setServices(&services);
        // This holds in all three rows: even with the gate open or a key that throws, the load has
        // not finished by the time setServices() returns.
        QVERIFY(model.loading());
        QVERIFY(!model.showEmpty());

        if (kind == QLatin1String("held")) {
            // Turns of the event loop change nothing while the key is awaited.
            QTest::qWait(0);
            QCoreApplication::processEvents();
            QVERIFY(model.loading());
            QVERIFY(!model.showEmpty());
            storage->release();
        }
        // The wait ends for a failed load as well as for a good one, so every row goes past this
        // point and is told apart by its status text.
        ledger::waitForTask(providers.accountsStore().whenStarted());
        QVERIFY(!model.loading());
        if (kind == QLatin1String("held")) {
            // Once the key read is let go there is no stored data, so the held row ends as an
            // ordinary empty ledger with no message.
            QVERIFY(model.showEmpty());
            QVERIFY(model.statusText().isEmpty());
            QVERIFY(model.canCreate());
            return;
        }
        QVERIFY2(!model.showEmpty(), "a failed load must not read as an empty ledger");
        QVERIFY(!model.statusText().contains(QLatin1Char('\n')));
        if (kind == QLatin1String("garbage")) {
            QCOMPARE(model.statusText(), AccountOverviewModel::loadFailedText);
            // Damaged data still allows a new account, because the device key can be read. The
            // missing key below forbids it.
            QVERIFY(model.canCreate());
            return;
        }
        QCOMPARE(model.statusText(),
                 QStringLiteral("Your accounts are locked with a device key that cannot be read. "
                                "Nothing was deleted. Restore the key (or unlock the system "
                                "keyring) and start the app again."));
        // No account can be made that could never be saved.
        QVERIFY(!model.canCreate());
        app::CreateAccountController create;
        create.setServices(&services);
        create.showCreateAccountDialog();
        // The controller has to refuse by itself, before asking the host for a dialog, whatever
        // the page does with its button.
        QVERIFY(
            static_cast<testsupport::ScriptedDialogHost *>(services.dialogs())->calls().isEmpty());
    }

    // A change whose save cannot be written is said in the message area,
    // with the reason.
    void failedSaveIsShown()
    {
        QTemporaryDir dir;
        // A plain file is created where the path below needs a folder. That makes writing fail
        // without depending on file permissions.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The preference file's folder is a plain file: no write can succeed.
        auto prefs = ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(
            dir.filePath(QStringLiteral("blocker/prefs.json"))));
        app::ProviderContainer providers(storeOver(plugins::ProtectedStorage::inMemory(), prefs));
        app::AppServices services(scriptedParts(providers));
        QSignalSpy shown(services.messages(), &app::MessageArea::shown);

        AccountsStore &store = providers.accountsStore();
        ledger::waitForTask(store.whenStarted());
        ledger::waitForTask(store.createAccount(QStringLiteral("Main"), QStringLiteral("EUR")));
        // The wait returns even though the save fails, so the message and the store's failure text
        // can be checked straight after it.
        ledger::waitForTask(store.waitForSaves());
        QCOMPARE(shown.size(), 1);
        const QString text = shown.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("Could not save your changes: ")),
                 qPrintable(text));
        // The message must be exactly the prefix plus the store's own reason, so the page and the
        // store can't tell different stories.
        QCOMPARE(text, app::AppServices::saveFailedPrefix + store.saveFailure());
        QCOMPARE(store.accounts().size(), 1); // kept in memory
    }

    void themeFollowsTheBrightness()
    {
        // The arguments are the empty fixture, no biometrics and a dark platform, so the test
        // begins dark and then switches to light.
        Harness h(QStringLiteral("empty"), false, true);
        QVERIFY(h.model->dark());
        QVERIFY(h.model->colors()->dark());
        QCOMPARE(h.model->foreground(), QColor(Qt::white));
        QSignalSpy theme(h.model, &AccountOverviewModel::themeChanged);
        h.brightness->set(false);
        // No event loop runs between the switch and this check, so the signal has to arrive
        // directly from set(), and just once.
        QCOMPARE(theme.size(), 1);
        QVERIFY(!h.model->colors()->dark());
        QCOMPARE(h.model->foreground(), QColor(Qt::black));
        QCOMPARE(h.model->colors()->scheme(),
                 ledger::ColorScheme::fromSeed(AccountOverviewModel::kSeedColor, false));
    }

    // The columns give the account's lock, its own biometric setting and the device's support,
    // then the answers handed out in order, the dialogs expected for them and whether a shell
    // opens.
    void unlockFlow_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("biometricEnabled");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("opens");

        const QString bio = QStringLiteral("BiometricAuthDialog");
        const QString pwd = QStringLiteral("PasswordAuthDialog");
        // An invalid variant stands for a dialog closed without an answer, as opposed to false,
        // which is a failed check.
        const QVariant none;
        QTest::newRow("unlocked: at once")
            << false << true << true << QVariantList{} << QStringList{} << true;
        QTest::newRow("biometric off: password")
            << true << false << true << QVariantList{true} << QStringList{pwd} << true;
        QTest::newRow("biometric unavailable: password")
            << true << true << false << QVariantList{true} << QStringList{pwd} << true;
        QTest::newRow("biometric passes")
            << true << true << true << QVariantList{true} << QStringList{bio} << true;
        // The first answer, false, goes to the biometric dialog and the second, true, to the
        // password dialog that follows it. A failed or cancelled biometric check falls back to the
        // password instead of ending the flow.
        QTest::newRow("biometric fails, password passes")
            << true << true << true << QVariantList{false, true} << QStringList{bio, pwd} << true;
        QTest::newRow("biometric cancelled, password passes")
            << true << true << true << QVariantList{none, true} << QStringList{bio, pwd} << true;
        QTest::newRow("both cancelled")
            << true << true << true << QVariantList{none, none} << QStringList{bio, pwd} << false;
        QTest::newRow("wrong password")
            << true << false << false << QVariantList{false} << QStringList{pwd} << false;
    }
    void unlockFlow()
    {
        QFETCH(bool, locked);
        QFETCH(bool, biometricEnabled);
        QFETCH(bool, available);
        QFETCH(QVariantList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, opens);

        Harness h(QStringLiteral("demo"), available);
        const QString id =
            h.fixture.accountId(locked ? QStringLiteral("Private") : QStringLiteral("Everyday"));
        AccountsStore::AccountChanges changes;
        changes.enableBiometric = biometricEnabled;
        // The biometric setting is changed before the account is opened, so the flow meets the
        // combination the row describes.
        ledger::waitForTask(h.store().updateAccount(id, changes));
        // Answers must be queued before openAccount(), since the dialogs are asked and answered
        // within that call.
        for (const QVariant &a : answers) {
            h.dialogs->answer(a);
        }

        h.model->openAccount(id);
        QCOMPARE(h.dialogs->components(), dialogs);
        for (const auto &call : h.dialogs->calls()) {
            QVERIFY2(!call.barrierDismissible, "unlock dialogs are not closed by a tap outside");
            QCOMPARE(call.properties.value(QStringLiteral("accountId")).toString(), id);
        }
        // An unlocked account opens inside the call itself, with no dialog and no delay asked of
        // the clock.
        if (!locked) {
            QCOMPARE(h.shellsPushed(), QStringList{id});
            QVERIFY(h.clock().requestedDelays().isEmpty());
            return;
        }
        QVERIFY(h.shellsPushed().isEmpty());
        if (!opens) {
            // A refused unlock ends quietly: no wait is started, no message is shown, and the
            // unlocking flag is cleared so that the user can try again.
            QVERIFY(h.clock().requestedDelays().isEmpty());
            QVERIFY(h.services->messages()->history().isEmpty());
            QVERIFY(!h.model->unlocking());
            return;
        }
        QCOMPARE(h.clock().requestedDelays(), QList<int>{AccountOverviewModel::kUnlockDelayMs});
        // The manual clock stops one millisecond short, at 259 of 260, and nothing may have
        // opened. The next single millisecond completes the delay and pushes the shell.
        h.clock().advance(AccountOverviewModel::kUnlockDelayMs - 1);
        QVERIFY(h.shellsPushed().isEmpty());
        h.clock().advance(1);
        QCOMPARE(h.shellsPushed(), QStringList{id});
        QVERIFY(!h.model->unlocking());
    }

    // The account or the page goes while the flow waits: nothing opens.
    void goneWhileWaiting_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("duringDialog");
        QTest::newRow("account deleted during the dialog") << "account" << true;
        QTest::newRow("account deleted during the wait") << "account" << false;
        QTest::newRow("page gone during the dialog") << "page" << true;
        QTest::newRow("page gone during the wait") << "page" << false;
    }
    void goneWhileWaiting()
    {
        QFETCH(QString, what);
        QFETCH(bool, duringDialog);
        Harness h;
        const QString id = h.fixture.accountId(QStringLiteral("Private"));
        // The hold must be set before openAccount(), or the dialog would not stay open for the
        // test to act behind it.
        h.dialogs->holdNext();
        h.model->openAccount(id);
        QVERIFY(h.dialogs->holding());
        auto goAway = [&] {
            if (what == QLatin1String("account")) {
                ledger::waitForTask(h.store().deleteAccount(id));
            } else {
                // The page is destroyed at once, while its flow is still pending. The exchange
                // leaves null behind, so the harness does not delete it a second time.
                delete std::exchange(h.model, nullptr);
            }
        };
        if (duringDialog) {
            goAway();
            // The dialog reports success after the account or the page has gone, so only the
            // flow's own check after the dialog can stop the shell.
            h.dialogs->release(true);
        } else {
            // Here the success comes first and starts the unlock delay, so the account or the page
            // disappears during that delay instead.
            h.dialogs->release(true);
            goAway();
        }
        // This goes well past the 260 ms delay, so a shell that was merely late would show up in
        // the checks below.
        h.clock().advance(1000);
        QVERIFY(h.shellsPushed().isEmpty());
        QCOMPARE(h.navigator().depth(), 1);
    }

    void doubleTapOpensOneShell()
    {
        Harness h;
        // Unlocked: the second tap lands while the shell covers the overview.
        const QString everyday = h.fixture.accountId(QStringLiteral("Everyday"));
        h.model->openAccount(everyday);
        h.model->openAccount(everyday);
        // A different account is refused as well: while a shell is on top, the overview opens
        // nothing, not just no second copy.
        h.model->openAccount(h.fixture.accountId(QStringLiteral("Holiday fund")));
        QCOMPARE(h.shellsPushed(), QStringList{everyday});
        // Popping the shell uncovers the overview again. Without it the taps on the locked account
        // would be ignored for the wrong reason.
        QVERIFY(h.navigator().pop());

        // Locked: a second tap while the password dialog is up asks nothing.
        const QString locked = h.fixture.accountId(QStringLiteral("Private"));
        h.dialogs->holdNext();
        h.model->openAccount(locked);
        h.model->openAccount(locked);
        QCOMPARE(h.dialogs->calls().size(), 1);
        h.dialogs->release(true);
        h.model->openAccount(locked); // during the 260 ms
        QCOMPARE(h.dialogs->calls().size(), 1);
        h.clock().advance(AccountOverviewModel::kUnlockDelayMs);
        h.model->openAccount(locked); // the shell is on top now
        // A second full delay passes, so a wait wrongly started by the last tap would have had
        // time to push another shell.
        h.clock().advance(AccountOverviewModel::kUnlockDelayMs);
        QCOMPARE(h.shellsPushed(), QStringList{locked});
        QCOMPARE(h.dialogs->calls().size(), 1);
    }

    void settingsButtonOpensTheSettingsDialog()
    {
        Harness h(QStringLiteral("empty"));
        h.model->openSettings();
        QCOMPARE(h.dialogs->components(), QStringList{QStringLiteral("OverviewSettingsDialog")});
    }

    // ---- Account creation ----

    void createChecksAndResult()
    {
        app::CreateAccountController c;
        QCOMPARE(c.currency(), QStringLiteral("USD"));
        QCOMPARE(c.nameError(QString()), QStringLiteral("Please enter an account name"));
        // A name of spaces and tabs counts as empty, while the padded name below is accepted and
        // trimmed only when the result is built.
        QCOMPARE(c.nameError(QStringLiteral(" \t ")),
                 QStringLiteral("Please enter an account name"));
        QCOMPARE(c.nameError(QStringLiteral(" Trip ")), QString());
        c.setCurrency(QStringLiteral("EUR"));
        // The result travels in a variant, the same form in which a dialog's answer arrives. A
        // variant of another type would convert to a default AccountDetails and fail the name
        // check.
        const auto r = c.resultFor(QStringLiteral("  Trip  ")).value<app::AccountDetails>();
        QCOMPARE(r.name, QStringLiteral("Trip"));
        QCOMPARE(r.currency, QStringLiteral("EUR"));
    }

    void createFlow_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("creates");
        QTest::newRow("created") << QVariant::fromValue(app::AccountDetails{"Travel", "EUR"})
                                 << true;
        QTest::newRow("cancelled") << QVariant() << false;
    }
    void createFlow()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, creates);
        Harness h(QStringLiteral("demo"));
        app::CreateAccountController c;
        c.setServices(h.services.get());
        c.setColors(h.model->colors());
        h.dialogs->answer(answer);
        c.showCreateAccountDialog();
        ledger::waitForTask(h.store().waitForSaves());
        QCOMPARE(h.dialogs->components(), QStringList{QStringLiteral("CreateAccountDialog")});
        const auto &call = h.dialogs->calls().constFirst();
        // Unlike the unlock dialogs, this one may be closed by a tap outside. That counts as
        // cancelling.
        QVERIFY(call.barrierDismissible);
        // The dialog must be given this very controller and the page's own colours, so the
        // pointers are compared, not their contents.
        QCOMPARE(call.properties.value(QStringLiteral("controller")).value<QObject *>(), &c);
        QCOMPARE(call.properties.value(QStringLiteral("colors")).value<QObject *>(),
                 h.model->colors());
        QVERIFY(!c.busy());
        const auto accounts = h.store().accounts();
        if (!creates) {
            // A cancelled dialog leaves the demo's three accounts as they were and opens nothing.
            QCOMPARE(accounts.size(), 3);
            QVERIFY(h.shellsPushed().isEmpty());
            return;
        }
        QCOMPARE(accounts.size(), 4);
        QCOMPARE(accounts.last().name(), QStringLiteral("Travel"));
        QCOMPARE(accounts.last().currency(), QStringLiteral("EUR"));
        // The shell must open on the account just made, which the store has appended as the last
        // one.
        QCOMPARE(h.shellsPushed(), QStringList{accounts.last().id()});
    }

    void doubleCreateOpensOneShell()
    {
        Harness h(QStringLiteral("empty"));
        app::CreateAccountController c;
        c.setServices(h.services.get());
        h.dialogs->holdNext();
        c.showCreateAccountDialog();
        c.showCreateAccountDialog();
        // The second call arrives while the first dialog is still held open, so it must not ask
        // for another.
        QCOMPARE(h.dialogs->calls().size(), 1);
        h.dialogs->release(QVariant::fromValue(app::AccountDetails{"Travel", "USD"}));
        // Waiting for the saves lets the creation finish before the counts are read. Both must be
        // 1: one account and one shell.
        ledger::waitForTask(h.store().waitForSaves());
        QCOMPARE(h.store().accounts().size(), 1);
        QCOMPARE(h.shellsPushed().size(), 1);
        // A tap that lands while the shell covers the overview asks nothing.
        c.showCreateAccountDialog();
        QCOMPARE(h.dialogs->calls().size(), 1);
        QCOMPARE(h.shellsPushed().size(), 1);
    }
};

QTEST_MAIN(TestAccountOverview)
#include "tst_account_overview.moc"
