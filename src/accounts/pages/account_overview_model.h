// The account overview's behaviour: the counts and tiles of the store's
// accounts, the page's orange theme in the desktop's brightness, what the
// list area says while the store loads or when its load failed, and the
// unlock flow of a tap on a tile.
#pragma once

#include "accounts_list_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/app_services.h")
Q_MOC_INCLUDE("kit/screen/scheme_colors.h")

namespace ledger {
class AccountsStore;
}

namespace app {

class AppServices;
class SchemeColors;

class AccountOverviewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(app::AppServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(app::AccountsListModel *accounts READ accounts CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    Q_PROPERTY(int unlockedCount READ unlockedCount NOTIFY countsChanged)
    Q_PROPERTY(int lockedCount READ lockedCount NOTIFY countsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY statusChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    Q_PROPERTY(app::SchemeColors *colors READ colors CONSTANT)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY themeChanged)
public:
    static constexpr quint32 kSeedColor = 0xFFFFA500;
    // The wait between a successful unlock dialog and the shell.
    static constexpr int kUnlockDelayMs = 260;
    // The list area's line when the stored accounts could not be read.
    static inline const QString loadFailedText =
        QStringLiteral("Your saved accounts could not be read; nothing was deleted.");
    static inline const QString keyUnavailableText =
        QStringLiteral("Your accounts are locked with a device key that cannot be read. Nothing "
                       "was deleted. Restore the key (or unlock the system keyring) and start "
                       "the app again.");

    explicit AccountOverviewModel(QObject *parent = nullptr);
    ~AccountOverviewModel() override;

    [[nodiscard]] AppServices *services() const { return m_services; }
    void setServices(AppServices *services);
    [[nodiscard]] AccountsListModel *accounts() const { return m_accounts; }
    [[nodiscard]] int totalCount() const { return m_accounts->count(); }
    [[nodiscard]] int lockedCount() const { return m_locked; }
    [[nodiscard]] int unlockedCount() const { return totalCount() - m_locked; }
    // The store has not read its data yet: the list area shows nothing.
    [[nodiscard]] bool loading() const { return m_loading; }
    // The store read its data and holds no account: "No accounts yet.".
    [[nodiscard]] bool showEmpty() const
    {
        return !m_loading && m_statusText.isEmpty() && totalCount() == 0;
    }
    // What the list area says when the stored accounts could not be read;
    // empty otherwise.
    [[nodiscard]] QString statusText() const { return m_statusText; }
    // "Create Account" is offered: not while no device key can be read (an
    // account made then could never be saved).
    [[nodiscard]] bool canCreate() const { return m_canCreate; }
    [[nodiscard]] bool dark() const;
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    [[nodiscard]] QColor foreground() const { return dark() ? Qt::white : Qt::black; }

    // A tap on an account's tile: unlocks it when it is locked, then opens
    // its shell. Taps while an unlock runs are ignored.
    Q_INVOKABLE void openAccount(const QString &accountId);
    // The header's settings button.
    Q_INVOKABLE void openSettings();
    [[nodiscard]] bool unlocking() const { return m_unlocking; }

    // The flow behind openAccount.
    QCoro::Task<void> unlockAndOpen(QString accountId);

    void classBegin() override;
    void componentComplete() override;

signals:
    void servicesChanged();
    void countsChanged();
    void statusChanged();
    void themeChanged();

private:
    void refresh();
    void applyTheme();
    [[nodiscard]] ledger::AccountsStore *store() const;
    // The tile of the account is still shown: the page lives and the store
    // still holds the account.
    [[nodiscard]] static bool tileShown(const QPointer<AccountOverviewModel> &page,
                                        const QString &accountId);

    QPointer<AppServices> m_services;
    AccountsListModel *m_accounts;
    SchemeColors *m_colors;
    QList<QMetaObject::Connection> m_connections;
    int m_locked = 0;
    bool m_loading = true;
    QString m_statusText;
    bool m_canCreate = true;
    bool m_unlocking = false;
    bool m_complete = true;
};

} // namespace app
