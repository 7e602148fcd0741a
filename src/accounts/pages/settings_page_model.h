// The account's settings tab: appearance (dark mode, theme colour), the
// security switches, editing, deleting and exporting the account, and the
// policy texts. The page binds to these properties and calls the actions;
// every dialog is drawn in the account's own theme.
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/scheme_colors.h")

namespace app {

class AccountTheme;
class SchemeColors;

// One theme colour the page offers.
struct SeedOption
{
    QString label;
    quint32 argb;
};

class SettingsPageModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SchemeColors *colors READ colors CONSTANT)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY accountChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY accountChanged)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY accountChanged)
    Q_PROPERTY(bool backgroundProcessing READ backgroundProcessing NOTIFY accountChanged)
    Q_PROPERTY(bool dailyReminders READ dailyReminders NOTIFY dailyRemindersChanged)
    // The theme colours, the selected one first: [{label, color}].
    Q_PROPERTY(QVariantList themeOptions READ themeOptions NOTIFY accountChanged)
    Q_PROPERTY(QString selectedThemeLabel READ selectedThemeLabel NOTIFY accountChanged)
    Q_PROPERTY(QColor selectedThemeColor READ selectedThemeColor NOTIFY accountChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString webAddress READ webAddress CONSTANT)
    Q_PROPERTY(QString rightsLine READ rightsLine CONSTANT)
public:
    static inline const QString deleteConfirmation =
        QStringLiteral("this will permanently delete this account\nand all its data.\nContinue?");
    static inline const QString accountUpdated = QStringLiteral("Account updated successfully");
    static inline const QString accountDeleted = QStringLiteral("Account deleted successfully");
    static inline const QString deleteFailedPrefix = QStringLiteral("Failed to delete account: ");
    static inline const QString exportFailedPrefix = QStringLiteral("Failed to export account: ");

    explicit SettingsPageModel(QObject *parent = nullptr);
    ~SettingsPageModel() override;

    // The 20 theme colours in their order.
    [[nodiscard]] static const QList<SeedOption> &seedOptions();
    // The options as the drop-down lists them: the one matching the seed (or
    // "Teal" when none does) first, then the others in order.
    [[nodiscard]] static QList<SeedOption> themeOptionsFor(quint32 seed);
    // safeFileComponent(name, "Account") + "_" + the id made safe + "_export.json".
    [[nodiscard]] static QString singleAccountFileName(const QString &name, const QString &id);

    [[nodiscard]] SchemeColors *colors() const;
    [[nodiscard]] bool darkMode() const;
    [[nodiscard]] bool hasPassword() const;
    [[nodiscard]] bool biometricEnabled() const;
    [[nodiscard]] bool backgroundProcessing() const;
    [[nodiscard]] bool dailyReminders() const { return m_dailyReminders; }
    [[nodiscard]] QVariantList themeOptions() const;
    [[nodiscard]] QString selectedThemeLabel() const;
    [[nodiscard]] QColor selectedThemeColor() const;
    [[nodiscard]] static QString versionText();
    [[nodiscard]] static QString webAddress();
    [[nodiscard]] static QString rightsLine();

    // The switches and the theme colour act at once.
    Q_INVOKABLE void setDarkMode(bool value);
    // A row of themeOptions; an invalid row does nothing.
    Q_INVOKABLE void chooseTheme(int row);
    Q_INVOKABLE void setBiometric(bool value);
    Q_INVOKABLE void setBackgroundProcessing(bool value);
    Q_INVOKABLE void setDailyReminders(bool value);

    // The rows that open dialogs.
    Q_INVOKABLE void changePassword();
    Q_INVOKABLE void removePassword();
    Q_INVOKABLE void editAccount();
    Q_INVOKABLE void deleteAccount();
    Q_INVOKABLE void exportAccount();
    Q_INVOKABLE void showPrivacyPolicy();
    Q_INVOKABLE void showTerms();

    // The flows behind the actions, awaitable (tests).
    QCoro::Task<void> dailyRemindersFlow(bool value);
    QCoro::Task<void> updateFlow(bool biometric, bool value);
    QCoro::Task<void> editFlow();
    QCoro::Task<void> deleteFlow();
    QCoro::Task<void> exportFlow();
    QCoro::Task<void> policyFlow(bool terms);

signals:
    void accountChanged();
    void dailyRemindersChanged();

protected:
    void refresh() override;

private:
    // Tests set how long work runs before its spinner shows
    // (settings_page_model_testing.h).
    friend void setProgressDelayMsForTesting(SettingsPageModel &model, int ms);

    void readDailyRemindersFlag();
    QCoro::Task<void> deleteConfirmed();
    [[nodiscard]] quint32 seed() const;

    AccountTheme *m_theme;
    bool m_dailyReminders = true;
    bool m_flagRead = false;
    int m_progressDelayMs = 300;
};

} // namespace app
