// Behind the overview's "Settings" dialog: who is signed in (read once, when
// the dialog opens), sign-in and sign-out, the About box, and the rows that
// start the overview's own flows (export, import, delete everything).
#pragma once

#include "kit/screen/app_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class AccountOverviewPageActions;

class OverviewSettingsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(app::AppServices *services READ services WRITE setServices NOTIFY servicesChanged)
    // The overview page the dialog belongs to: its flows end with it (the
    // services stand in when it is not given).
    Q_PROPERTY(QObject *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY userChanged)
    Q_PROPERTY(bool googleSignedIn READ googleSignedIn NOTIFY userChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QString email READ email NOTIFY userChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
public:
    static inline const QString aboutVersion =
        QStringLiteral("Version 2.5.0 (Cloud Sync + Email Auth)");

    explicit OverviewSettingsController(QObject *parent = nullptr);
    ~OverviewSettingsController() override;

    [[nodiscard]] AppServices *services() const { return m_services; }
    void setServices(AppServices *services);
    [[nodiscard]] QObject *page() const { return m_page; }
    void setPage(QObject *page);

    [[nodiscard]] bool signedIn() const { return m_user.has_value(); }
    [[nodiscard]] bool googleSignedIn() const { return m_googleSignedIn; }
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QString email() const;
    [[nodiscard]] bool signingIn() const { return m_signingIn; }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void exportAccounts();
    Q_INVOKABLE void importAccounts();
    // Closes the dialog, then asks and deletes in the overview's context.
    Q_INVOKABLE void deleteEverything();

    // The flows behind the invokables, for tests to await.
    QCoro::Task<void> runSignIn();
    QCoro::Task<void> runSignOut();
    QCoro::Task<void> runAbout();

    // "Sign in failed: " and the error's text form without a leading
    // "Exception:" and then a leading "Bad state:".
    [[nodiscard]] static QString signInFailureMessage(const QString &errorTextForm);
    [[nodiscard]] static QString signedInMessage(const QVariantMap &user);
    // The About box's small line: the build and where the data is kept.
    [[nodiscard]] static QString aboutDetails();
    // The actions object the export, import and delete flows run on.
    [[nodiscard]] AccountOverviewPageActions *actions() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void servicesChanged();
    void pageChanged();
    void userChanged();
    void signingInChanged();
    // The dialog should close.
    void closeRequested();

private:
    // Screenshots show a signed-in dialog without signing in
    // (overview_settings_controller_testing.h).
    friend void setUserForTesting(OverviewSettingsController &controller, const QVariantMap &user,
                                  bool googleSignedIn);

    void readUser();
    void setSigningIn(bool running);

    QPointer<AppServices> m_services;
    QPointer<QObject> m_page;
    std::optional<QVariantMap> m_user;
    bool m_googleSignedIn = false;
    bool m_signingIn = false;
    bool m_complete = false;
};

} // namespace app
