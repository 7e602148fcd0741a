/*
 * Answers the settings tab's property reads from the account's live state and the accounts store,
 * and turns its taps into direct state writes or coroutine flows. Theme, password and switch
 * values are looked up again at each read, so refresh() only has to signal; the daily reminders
 * switch is the exception, held in a member that is filled once from the app box. The actions do
 * nothing until services, or the account's state, are there. Flows that use the page after a wait
 * hold it in a QPointer and test stillShown first, because it can be destroyed while a dialog or a
 * store call is pending.
 */
#include "settings_page_model.h"

#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/password_management.h"
#include "accounts/dialogs/policy_texts.h"
#include "accounts/dialogs/work_progress.h"
#include "accounts/services/accounts_services.h"
#include "accounts/view_model/account_theme.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/reminders/daily_reminder_flags.h"
#include "ledger/reminders/reminder_scheduler.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/export_utils.h"
#include "settings_page_model_testing.h"

#include <QVariantMap>

namespace app {

namespace {

using ledger::DailyReminderFlags;
using ledger::LedgerBoxes;

// Outside the coroutines: GCC 12 cannot keep string literals in their frames.
const QString kShareTextPrefix = QStringLiteral("Encrypted export: ");

// Starts a reminder call without waiting; its failure is not the user's.
QCoro::Task<void> quietly(QCoro::Task<void> call)
{
    // The task is a by-value parameter, so this coroutine's frame owns it until it ends, even when
    // the caller drops the returned task. Anything thrown while awaiting ends here.
    try {
        co_await std::move(call);
    } catch (...) {
    }
}

} // namespace

SettingsPageModel::SettingsPageModel(QObject *parent)
    : AccountViewModel(parent)
    , m_theme(new AccountTheme(this))
{
    // The theme needs both the services and the account id, which may arrive in either order, so
    // each change is handed on separately.
    connect(this, &AccountViewModel::servicesChanged, this,
            [this] { m_theme->setServices(services()); });
    connect(this, &AccountViewModel::accountIdChanged, this,
            [this] { m_theme->setAccountId(accountId()); });
}

SettingsPageModel::~SettingsPageModel() = default;

// The list is built once and lives as long as the program, so the returned reference stays valid.
// Its order matters: the first entry is the fallback in both themeOptionsFor() and seed().
const QList<SeedOption> &SettingsPageModel::seedOptions()
{
    static const QList<SeedOption> options{
        {QStringLiteral("Teal"), 0xFF009688},        {QStringLiteral("Indigo"), 0xFF3F51B5},
        {QStringLiteral("Deep Purple"), 0xFF673AB7}, {QStringLiteral("Orange"), 0xFFFF9800},
        {QStringLiteral("Red Accent"), 0xFFFF5252},  {QStringLiteral("Pink Accent"), 0xFFFF4081},
        {QStringLiteral("Blue Accent"), 0xFF448AFF}, {QStringLiteral("Green Accent"), 0xFF69F0AE},
        {QStringLiteral("Yellow"), 0xFFFFEB3B},      {QStringLiteral("Purple Accent"), 0xFFE040FB},
        {QStringLiteral("Cyan Accent"), 0xFF18FFFF}, {QStringLiteral("Lime"), 0xFFCDDC39},
        {QStringLiteral("Amber"), 0xFFFFC107},       {QStringLiteral("Deep Orange"), 0xFFFF5722},
        {QStringLiteral("Brown"), 0xFF795548},       {QStringLiteral("Light Blue"), 0xFF03A9F4},
        {QStringLiteral("Light Green"), 0xFF8BC34A}, {QStringLiteral("Blue Grey"), 0xFF607D8B},
        {QStringLiteral("Teal Accent"), 0xFF64FFDA}, {QStringLiteral("Orange Accent"), 0xFFFFAB40},
    };
    return options;
}

// Moves the matching option to the front and keeps the rest in their order, so the result has the
// same length as seedOptions(). Seed 0xFFFF9800 gives Orange, Teal, Indigo, Deep Purple, Red
// Accent and so on.
QList<SeedOption> SettingsPageModel::themeOptionsFor(quint32 seed)
{
    const QList<SeedOption> &all = seedOptions();
    // Stays the first option when the loop finds no match, so an unlisted seed is presented as
    // Teal.
    SeedOption selected = all.first();
    for (const SeedOption &option : all) {
        if (option.argb == seed) {
            selected = option;
            break;
        }
    }
    QList<SeedOption> ordered{selected};
    for (const SeedOption &option : all) {
        // Compares colours, not labels. This drops exactly one entry because the listed colours
        // are all different; a second option with the same colour would vanish from the list
        // whenever the first was selected.
        if (option.argb != selected.argb) {
            ordered.append(option);
        }
    }
    return ordered;
}

QString SettingsPageModel::singleAccountFileName(const QString &name, const QString &id)
{
    // The id comes from imported files and the cloud as any text: it is made
    // safe like the name, so it can never lead out of the chosen folder.
    return ledger::safeFileComponent(name, QStringLiteral("Account")) + QLatin1Char('_') +
           ledger::safeFileComponent(id, QStringLiteral("Account")) +
           QStringLiteral("_export.json");
}

SchemeColors *SettingsPageModel::colors() const
{
    return m_theme->colors();
}

namespace {
// Looks the account up afresh by id, and gives nothing while the providers or the id are still
// unset. Callers therefore have to handle an empty result at start-up as well as for an account
// the store does not find.
std::optional<ledger::Account> accountOf(const AccountViewModel &model)
{
    if (!model.providers() || model.accountId().isEmpty()) {
        return std::nullopt;
    }
    return model.providers()->accountsStore().byId(model.accountId());
}
} // namespace

// Reads as light while the account has no state.
bool SettingsPageModel::darkMode() const
{
    return state() && state()->isDarkMode();
}

// Without a state the first option's colour stands in, so the theme properties have a value to
// show before the account is loaded.
quint32 SettingsPageModel::seed() const
{
    return state() ? state()->seedColor() : seedOptions().first().argb;
}

// True needs three things: the account is found, a hash is set, and the hash is not empty. An
// empty stored hash thus counts as no password, which also blocks setBiometric() and
// removePassword().
bool SettingsPageModel::hasPassword() const
{
    const auto account = accountOf(*this);
    return account && account->passwordHash() && !account->passwordHash()->isEmpty();
}

bool SettingsPageModel::biometricEnabled() const
{
    const auto account = accountOf(*this);
    return account && account->enableBiometric();
}

bool SettingsPageModel::backgroundProcessing() const
{
    const auto account = accountOf(*this);
    return account && account->enableBackgroundProcessing();
}

// The row order is the one chooseTheme() indexes into, so both must keep using
// themeOptionsFor(seed()).
QVariantList SettingsPageModel::themeOptions() const
{
    QVariantList list;
    for (const SeedOption &option : themeOptionsFor(seed())) {
        list.append(QVariantMap{{QStringLiteral("label"), option.label},
                                {QStringLiteral("color"), QColor::fromRgba(option.argb)}});
    }
    return list;
}

QString SettingsPageModel::selectedThemeLabel() const
{
    return themeOptionsFor(seed()).first().label;
}

// Takes the colour of the first option, not the seed itself: for a seed outside the list the
// swatch is Teal, in step with selectedThemeLabel().
QColor SettingsPageModel::selectedThemeColor() const
{
    return QColor::fromRgba(themeOptionsFor(seed()).first().argb);
}

QString SettingsPageModel::versionText()
{
    return QStringLiteral("Version 2.5.6");
}

QString SettingsPageModel::webAddress()
{
    return PolicyTexts::webAddress;
}

QString SettingsPageModel::rightsLine()
{
    return PolicyTexts::rightsLine;
}

void SettingsPageModel::refresh()
{
    // The flag is set before the read, so a failed read is not tried again at later refreshes.
    // Until services and an id are both present, nothing is marked and the next refresh gets
    // another chance.
    if (!m_flagRead && services() && !accountId().isEmpty()) {
        m_flagRead = true;
        readDailyRemindersFlag();
    }
    // One signal covers the properties that are computed on demand; the page reads them again
    // through their getters.
    emit accountChanged();
}

// Brings the stored switch into m_dailyReminders. A stored bool is taken as it is; a missing key
// counts as on, is written as true and starts the scheduling, so a first visit turns the reminders
// on.
void SettingsPageModel::readDailyRemindersFlag()
{
    // Any failure leaves the switch on and writes nothing.
    try {
        const std::shared_ptr<LedgerBoxes> boxes = services()->boxes();
        const QString &box = LedgerBoxes::appBox;
        const QString key = DailyReminderFlags::keyFor(accountId());
        // Asked apart from the value, because the default is written only for a key that does not
        // exist. A key that exists but reads as Absent leaves both the box and the member alone.
        const bool present = boxes->containsKey(box, key);
        const ledger::BoxRead value = boxes->get(box, key);
        if (value.kind == ledger::BoxRead::Kind::Bool) {
            m_dailyReminders = value.flag;
        } else if (value.kind != ledger::BoxRead::Kind::Absent) {
            // A value of another type is neither used nor overwritten, and since the member did
            // not change no signal is sent.
            return;
        }
        if (!present) {
            boxes->putBool(box, key, true);
            if (const auto reminders = AccountsServices::of(*services()).reminders()) {
                // Not awaited: the read goes on to its signal while the scheduling finishes by
                // itself, its failure swallowed by quietly().
                quietly(reminders->scheduleDailyReminders());
            }
        }
    } catch (...) {
        m_dailyReminders = true;
    }
    emit dailyRemindersChanged();
}

void SettingsPageModel::setDarkMode(bool value)
{
    if (state()) {
        state()->setDarkMode(value);
    }
}

void SettingsPageModel::chooseTheme(int row)
{
    // Rebuilds the list from the current seed, because a row only has meaning relative to the
    // selected colour. With Orange selected, row 0 is Orange and row 1 is Teal; once Teal is
    // chosen, row 1 becomes Indigo.
    const QList<SeedOption> options = themeOptionsFor(seed());
    if (state() && row >= 0 && row < options.size()) {
        state()->setSeedColor(options.at(row).argb);
    }
}

void SettingsPageModel::setBiometric(bool value)
{
    // The biometric switch can be changed only on an account that has a password; otherwise the
    // call is ignored.
    if (services() && hasPassword()) {
        startFlow(updateFlow(true, value));
    }
}

void SettingsPageModel::setBackgroundProcessing(bool value)
{
    if (services()) {
        startFlow(updateFlow(false, value));
    }
}

// Shared by two switches: the first argument picks which field is assigned, the second is its new
// value. The account id is read before the wait, so the update is bound to the account shown at
// the start.
QCoro::Task<void> SettingsPageModel::updateFlow(bool biometric, bool value)
{
    ledger::AccountsStore::AccountChanges changes;
    if (biometric) {
        changes.enableBiometric = value;
    } else {
        changes.enableBackgroundProcessing = value;
    }
    QCoro::Task<void> update = providers()->accountsStore().updateAccount(accountId(), changes);
    co_await std::move(update);
}

void SettingsPageModel::setDailyReminders(bool value)
{
    if (services()) {
        startFlow(dailyRemindersFlow(value));
    }
}

// Updates the switch first, then stores the flag, then settles the schedule. The reminders are
// shared by the accounts, so switching one account off cancels them only if no other held account
// has them on.
QCoro::Task<void> SettingsPageModel::dailyRemindersFlow(bool value)
{
    QPointer<SettingsPageModel> page(this);
    m_dailyReminders = value;
    emit dailyRemindersChanged();
    // Shared pointers kept in the coroutine's frame, so the boxes and the scheduler outlive the
    // wait at the end even if the page does not.
    const std::shared_ptr<LedgerBoxes> boxes = services()->boxes();
    const std::shared_ptr<ledger::ReminderScheduler> reminders =
        AccountsServices::of(*services()).reminders();
    try {
        boxes->putBool(LedgerBoxes::appBox, DailyReminderFlags::keyFor(accountId()), value);
    } catch (...) {
        // The scheduling below still runs.
    }
    // Without a scheduler the switch and the stored flag have still been updated.
    if (!reminders) {
        co_return;
    }
    bool wanted = value;
    if (!value) {
        // Another account the store holds may still want them.
        QSet<QString> held;
        // Passing the ids of the accounts in the store keeps the question to those accounts. If A
        // is switched off while B is still on, the answer is true and the reminders are scheduled,
        // not cancelled.
        for (const ledger::Account &account : providers()->accountsStore().accounts()) {
            held.insert(account.id());
        }
        try {
            wanted = DailyReminderFlags::anyOn(*boxes, held, DailyReminderFlags::Reading::Lenient);
        } catch (...) {
            // When the flags cannot be read, the user's own choice, off, decides.
            wanted = false;
        }
    }
    QCoro::Task<void> call =
        wanted ? reminders->scheduleDailyReminders() : reminders->cancelDailyReminders();
    QCoro::Task<void> quiet = quietly(std::move(call));
    co_await std::move(quiet);
}

void SettingsPageModel::changePassword()
{
    if (services()) {
        startFlow(PasswordManagement::setOrChangePassword(*services(), accountId(), this));
    }
}

void SettingsPageModel::removePassword()
{
    if (services() && hasPassword()) {
        startFlow(PasswordManagement::removePassword(*services(), accountId(), this));
    }
}

void SettingsPageModel::editAccount()
{
    if (services()) {
        startFlow(editFlow(), services()->messages());
    }
}

// Asks for the new name and currency, then stores both. The id is copied before the dialog opens,
// so the update goes to the account the dialog was filled from.
QCoro::Task<void> SettingsPageModel::editFlow()
{
    QPointer<SettingsPageModel> page(this);
    const auto account = accountOf(*this);
    if (!account) {
        co_return;
    }
    const QString id = account->id();
    DialogRequest request{DialogKind::EditAccount,
                          {{QStringLiteral("accountId"), id},
                           {QStringLiteral("name"), account->name()},
                           {QStringLiteral("currency"), account->currency()}},
                          true};
    QCoro::Task<std::optional<AccountDetails>> asking =
        askDialog<AccountDetails>(*services()->dialogs(), std::move(request));
    const std::optional<AccountDetails> answer = co_await std::move(asking);
    // A dismissed dialog has no answer and changes nothing, without a message.
    if (!stillShown(page) || !answer) {
        co_return;
    }
    ledger::AccountsStore::AccountChanges changes;
    changes.name = answer->name.trimmed();
    changes.currency = answer->currency;
    QCoro::Task<void> update = providers()->accountsStore().updateAccount(id, changes);
    co_await std::move(update);
    // Checked a second time because the store update is another wait during which the page can go.
    if (stillShown(page)) {
        services()->messages()->show(accountUpdated);
    }
}

void SettingsPageModel::deleteAccount()
{
    if (services()) {
        startFlow(deleteFlow(), services()->messages());
    }
}

// Only asks. The deletion is started from the dialog's callback as a flow of its own and is not
// awaited here.
QCoro::Task<void> SettingsPageModel::deleteFlow()
{
    QPointer<SettingsPageModel> page(this);
    QCoro::Task<void> confirming = showThemedConfirmDeleteDialog(
        *services()->dialogs(), deleteConfirmation,
        [page] {
            // The callback runs after a wait, so the page may be gone by then; in that case
            // nothing is deleted.
            if (page) {
                startFlow(page->deleteConfirmed());
            }
        },
        colors());
    co_await std::move(confirming);
}

// Deletes the account, then leaves for the home page and reports it there. On failure the stack
// stays as it is, and the error is shown only if the page still is.
QCoro::Task<void> SettingsPageModel::deleteConfirmed()
{
    QPointer<SettingsPageModel> page(this);
    if (!stillShown(page) || !services()) {
        co_return;
    }
    // App-wide: they outlive the page, which goes with the account.
    QPointer<Navigator> navigator = services()->navigator();
    QPointer<MessageArea> messages = services()->messages();
    try {
        QCoro::Task<void> deleting = providers()->accountsStore().deleteAccount(accountId());
        co_await std::move(deleting);
    } catch (...) {
        if (stillShown(page) && messages) {
            messages->show(deleteFailedPrefix + errorTextForView(std::current_exception()));
        }
        co_return;
    }
    // The page may already be leaving with the deleted account; the stack is
    // replaced and the message shown either way.
    if (navigator) {
        navigator->replaceWithHome();
    }
    if (messages) {
        messages->show(accountDeleted);
    }
}

void SettingsPageModel::exportAccount()
{
    if (services()) {
        startFlow(exportFlow());
    }
}

// Asks for a passphrase, settles the destination, then hands the sealing and writing over as
// callbacks. Each dialog can end the flow in two ways: a page that is gone ends it silently, a
// cancel is reported.
QCoro::Task<void> SettingsPageModel::exportFlow()
{
    QPointer<SettingsPageModel> page(this);
    if (!services()) {
        co_return;
    }
    QPointer<MessageArea> messages = services()->messages();
    // Captures by reference; this is sound because page and messages live in the coroutine's
    // frame, as the lambda does. Messages are dropped once the page is no longer shown.
    auto tell = [&](const QString &text) {
        if (stillShown(page) && messages) {
            messages->show(text);
        }
    };
    try {
        const ExportSettings settings = ExportSettings::read(services()->boxes().get());
        const auto account = accountOf(*this);
        // Id and name are fixed before the first dialog, so the file name, the share text and the
        // sealed data belong to the same account.
        const QString id = accountId();
        const QString name = account ? account->name() : QString();
        QPointer<SchemeColors> colorsNow = colors();

        QCoro::Task<std::optional<QString>> asking =
            promptForPassphrase(*services()->dialogs(), PassphrasePrompts::exportMessage, true,
                                PassphrasePrompts::exportTitle, colorsNow);
        const std::optional<QString> passphrase = co_await std::move(asking);
        if (!stillShown(page)) {
            co_return;
        }
        if (!passphrase) {
            tell(ExportMessages::cancelled);
            co_return;
        }
        QString destination = settings.preference;
        // A preference for the saved location is of no use without a stored location, so it falls
        // back to asking. The choice made in the sheet then replaces the destination before the
        // delivery starts.
        if (destination == ExportDestination::savedLocation && !settings.location) {
            destination = ExportDestination::ask;
        }
        if (destination == ExportDestination::ask) {
            QCoro::Task<std::optional<QString>> choosing = chooseExportDestination(
                *services()->dialogs(), ExportSheetLabels(), settings.location, colorsNow);
            const std::optional<QString> chosen = co_await std::move(choosing);
            if (!stillShown(page)) {
                co_return;
            }
            if (!chosen) {
                tell(ExportMessages::cancelled);
                co_return;
            }
            destination = *chosen;
        }
        ExportDelivery delivery = ExportDelivery::from(*services());
        delivery.stillShown = [page] { return stillShown(page); };
        delivery.storagePermission = [] { return ledger::ensureExportStoragePermission(); };
        ExportFile file;
        // For an account that was not found the name is empty, and singleAccountFileName()
        // supplies "Account" as its fallback.
        file.fileName = singleAccountFileName(name, id);
        file.shareText = kShareTextPrefix + name;
        file.sharedMessage = ExportMessages::shared;
        // Sealed and written on workers once the destination is settled,
        // behind a spinner whose Cancel ends the export until the file takes
        // its place.
        file.seal = [services = QPointer<AppServices>(services()), passphrase = *passphrase,
                     id]() -> QCoro::Task<QString> {
            return services->providers()->accountsStore().exportAccountEncrypted(passphrase, id);
        };
        WorkProgress progress;
        progress.label = AccountOverviewPageActions::sealingLabel;
        // The theme's colours may have been destroyed during the dialogs; the spinner is then left
        // without them.
        if (colorsNow) {
            progress.colors = QVariant::fromValue(static_cast<QObject *>(colorsNow.data()));
        }
        progress.delayMs = m_progressDelayMs;
        file.wait = exportWaitWithProgress(services()->dialogs(), std::move(progress));
        QCoro::Task<void> delivering =
            deliverExport(delivery, destination, settings.location, file);
        co_await std::move(delivering);
    } catch (...) {
        // Catches failures from any step above, the awaited ones included, since an exception in
        // an awaited task is thrown again at its co_await.
        tell(exportFailedPrefix + errorTextForView(std::current_exception()));
    }
}

void SettingsPageModel::showPrivacyPolicy()
{
    if (services()) {
        startFlow(policyFlow(false));
    }
}

void SettingsPageModel::showTerms()
{
    if (services()) {
        startFlow(policyFlow(true));
    }
}

// One dialog kind serves both texts, with the flag choosing title and body. Nothing on the page is
// used after the wait, so no page guard is needed, and the dialog's result is ignored.
QCoro::Task<void> SettingsPageModel::policyFlow(bool terms)
{
    DialogRequest request{DialogKind::Policy,
                          {{QStringLiteral("accountId"), accountId()},
                           {QStringLiteral("title"), terms ? QStringLiteral("Terms of Service")
                                                           : QStringLiteral("Privacy Policy")},
                           {QStringLiteral("text"),
                            terms ? PolicyTexts::termsOfService() : PolicyTexts::privacyPolicy()}},
                          true};
    QCoro::Task<QVariant> opened = services()->dialogs()->open(request);
    co_await std::move(opened);
}

// exportFlow() reads the delay just before delivery, so a new value also reaches an export that is
// still waiting in its dialogs.
void setProgressDelayMsForTesting(SettingsPageModel &model, int ms)
{
    model.m_progressDelayMs = ms;
}

} // namespace app
