/*
 * Backs the settings dialog with a copy of the sign-in state and with coroutine flows that the
 * invokable methods hand to startFlow. Setting the services copies the user into m_user, and the
 * name, address and signed-in getters read only that copy. Neither sign-in nor sign-out reads it
 * again; on success they ask the dialog to close instead. Both hold a guarded pointer to the
 * controller and check it after waiting, before touching members. Export, import and delete run on
 * the page's actions object and start only when one is found.
 */
#include "overview_settings_controller.h"

#include "account_overview_page_actions.h"
#include "accounts/dialogs/dialog_kind.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/qml_app_services.h"
#include "kit/screen/scheme_colors.h"
#include "kit/services/auth_service.h"
#include "kit/services/service_errors.h"
#include "ledger/util/app_version.h"
#include "overview_settings_controller_testing.h"
#include "platform/preference_store.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

// The text without prefix at its very start and the blanks after it.
QString withoutLeading(const QString &text, const QString &prefix)
{
    if (!text.startsWith(prefix)) {
        return text;
    }
    // Here i may reach text.size(): a text that is only the prefix, or the prefix and blanks,
    // yields an empty string.
    qsizetype i = prefix.size();
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    return text.mid(i);
}

} // namespace

OverviewSettingsController::OverviewSettingsController(QObject *parent)
    : QObject(parent)
{
}

OverviewSettingsController::~OverviewSettingsController() = default;

void OverviewSettingsController::setServices(AppServices *services)
{
    // Setting the same object again must not reread the user, since the dialog keeps the state it
    // opened with.
    if (m_services == services) {
        return;
    }
    m_services = services;
    emit servicesChanged();
    readUser();
}

void OverviewSettingsController::setPage(QObject *page)
{
    if (m_page == page) {
        return;
    }
    m_page = page;
    emit pageChanged();
}

void OverviewSettingsController::componentComplete()
{
    m_complete = true;
    // QML has applied the property bindings by now, so services given explicitly win and the
    // lookup is only the fallback.
    if (!m_services) {
        if (AppServices *services = qmlAppServices(this)) {
            setServices(services);
        }
    }
}

void OverviewSettingsController::readUser()
{
    // Read once: the dialog shows the sign-in as it was when it opened.
    m_user.reset();
    m_googleSignedIn = false;
    // Without services or providers nobody counts as signed in, because the lines above have
    // already dropped any earlier user.
    if (m_services && m_services->providers()) {
        AuthService &auth = m_services->providers()->authService();
        m_user = auth.currentUser();
        m_googleSignedIn = auth.isGoogleSignedIn();
    }
    // This one signal serves signedIn, googleSignedIn, displayName and email, so both members must
    // be final before it goes out.
    emit userChanged();
}

// Call this after the services are in place: setServices with a new object runs readUser, which
// replaces the user set here.
void setUserForTesting(OverviewSettingsController &controller, const QVariantMap &user,
                       bool googleSignedIn)
{
    controller.m_user = user;
    controller.m_googleSignedIn = googleSignedIn;
    emit controller.userChanged();
}

QString OverviewSettingsController::displayName() const
{
    const QString name =
        m_user ? m_user->value(QStringLiteral("displayName")).toString() : QString();
    // "User" stands in both when nobody is signed in and when the user has no display name.
    return name.isEmpty() ? QStringLiteral("User") : name;
}

QString OverviewSettingsController::email() const
{
    return m_user ? m_user->value(QStringLiteral("email")).toString() : QString();
}

void OverviewSettingsController::setSigningIn(bool running)
{
    if (m_signingIn != running) {
        m_signingIn = running;
        emit signingInChanged();
    }
}

// The order of the two steps matters. "Exception: Bad state: no network" loses both prefixes and
// gives "Sign in failed: no network", while "Bad state: Exception: x" loses only the first and
// keeps "Exception: x".
QString OverviewSettingsController::signInFailureMessage(const QString &errorTextForm)
{
    const QString text = withoutLeading(withoutLeading(errorTextForm, QStringLiteral("Exception:")),
                                        QStringLiteral("Bad state:"));
    return QStringLiteral("Sign in failed: ") + text;
}

QString OverviewSettingsController::signedInMessage(const QVariantMap &user)
{
    const QString email = user.value(QStringLiteral("email")).toString();
    if (!email.isEmpty()) {
        return QStringLiteral("Signed in as ") + email +
               QStringLiteral(". Cloud auto-sync is active.");
    }
    return QStringLiteral("Signed in. Cloud auto-sync is active.");
}

QString OverviewSettingsController::aboutDetails()
{
    // absolutePath drops the file name, leaving the folder that holds the preference file.
    const QString folder = QFileInfo(platform::PreferenceStore::defaultFilePath()).absolutePath();
    return QStringLiteral("Installed build %1\nData folder: %2")
        .arg(runningAppVersion(), QDir::toNativeSeparators(folder));
}

AccountOverviewPageActions *OverviewSettingsController::actions() const
{
    return AccountOverviewPageActions::forPage(m_services, m_page);
}

QCoro::Task<void> OverviewSettingsController::runSignIn()
{
    QPointer<OverviewSettingsController> dialog(this);
    // A second press while a sign-in is running ends here without a message. The flag is set
    // before the first wait, so two sign-ins cannot overlap on one controller.
    if (m_signingIn || !m_services || !m_services->providers()) {
        co_return;
    }
    // Kept as a local guarded pointer because the result is reported after the wait, when the
    // controller may be gone.
    QPointer<MessageArea> messages = m_services->messages();
    AuthService &auth = m_services->providers()->authService();
    QPointer<AuthService> authGuard(&auth);
    setSigningIn(true);
    std::optional<AuthService::UserMap> user;
    QString failure;
    bool failed = false;
    try {
        user = co_await auth.switchGoogleAccount();
    } catch (...) {
        // A separate flag records the failure, since the error text could be empty and an empty
        // user already means cancelled.
        failed = true;
        failure = errorTextForm(std::current_exception());
    }
    // The controller can be destroyed while the sign-in waits, so no member may be used before
    // this check. A dialog that is gone gets no message either.
    if (!stillShown(dialog)) {
        co_return;
    }
    // Cleared before the outcomes part, so the dialog is usable again after a failure as well.
    setSigningIn(false);
    if (failed) {
        // The dialog stays open for another try.
        if (messages) {
            messages->show(signInFailureMessage(failure));
        }
        co_return;
    }
    // Handling this signal may destroy the controller, so the lines after it use only locals.
    emit closeRequested();
    if (messages) {
        // No user: cancelled or denied in the browser, or it timed out.
        messages->show(user ? signedInMessage(*user) : QStringLiteral("Sign in cancelled"));
    }
}

QCoro::Task<void> OverviewSettingsController::runSignOut()
{
    QPointer<OverviewSettingsController> dialog(this);
    if (!m_services || !m_services->providers()) {
        co_return;
    }
    QPointer<MessageArea> messages = m_services->messages();
    QString failure;
    bool failed = false;
    try {
        co_await m_services->providers()->authService().signOut();
    } catch (...) {
        failed = true;
        failure = errorTextForView(std::current_exception());
    }
    // As in runSignIn, members are off limits until this check has passed.
    if (!stillShown(dialog)) {
        co_return;
    }
    if (failed) {
        // Still signed in: the dialog stays as it is.
        if (messages) {
            messages->show(QStringLiteral("Sign out failed: ") + failure);
        }
        co_return;
    }
    // A successful sign-out shows no message; the closing dialog is the only sign of it.
    emit closeRequested();
}

QCoro::Task<void> OverviewSettingsController::runAbout()
{
    if (!m_services) {
        co_return;
    }
    DialogRequest about;
    about.kind = DialogKind::OverviewAbout;
    about.properties.insert(QStringLiteral("version"), aboutVersion);
    about.properties.insert(QStringLiteral("details"), aboutDetails());
    // Wrapped as a plain QObject pointer, so the variant holds that type and not the type
    // homeColors returns.
    about.properties.insert(QStringLiteral("colors"),
                            QVariant::fromValue<QObject *>(m_services->homeColors()));
    co_await m_services->dialogs()->open(std::move(about));
}

void OverviewSettingsController::signIn()
{
    // Without services the message area is null, and runSignIn returns at its first check.
    startFlow(runSignIn(), m_services ? m_services->messages() : nullptr,
              QStringLiteral("Sign in failed: "));
}

void OverviewSettingsController::signOut()
{
    startFlow(runSignOut(), m_services ? m_services->messages() : nullptr,
              QStringLiteral("Sign out failed: "));
}

void OverviewSettingsController::showAbout()
{
    startFlow(runAbout());
}

void OverviewSettingsController::exportAccounts()
{
    if (AccountOverviewPageActions *page = actions()) {
        startFlow(page->_exportAccounts(), m_services->messages(),
                  AccountOverviewPageActions::exportFailedPrefix);
    }
}

void OverviewSettingsController::importAccounts()
{
    if (AccountOverviewPageActions *page = actions()) {
        startFlow(page->_importAccounts(), m_services->messages(),
                  AccountOverviewPageActions::importFailedPrefix);
    }
}

void OverviewSettingsController::deleteEverything()
{
    AccountOverviewPageActions *page = actions();
    // The close request goes out even when no actions object was found; in that case nothing is
    // deleted.
    emit closeRequested();
    if (page) {
        startFlow(page->_deleteCloudAccountNow(), m_services->messages(),
                  AccountOverviewPageActions::deleteFailed + QStringLiteral(": "));
    }
}

} // namespace app
