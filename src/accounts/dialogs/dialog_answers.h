// What the account dialogs hand their flows when they close with a value:
// typed values made in C++ from the fields' texts, so nothing the user typed
// passes through a JavaScript object and comes back as a guessed type.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace app {

// Create Account and Edit Account: the name (without the blanks at its ends)
// and the chosen currency.
struct AccountDetails
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString currency MEMBER currency)
public:
    QString name;
    QString currency;
};

// Set or Change Password: the four texts as typed (passwords are never trimmed).
struct PasswordChange
{
    Q_GADGET
    Q_PROPERTY(QString current MEMBER current)
    Q_PROPERTY(QString newPassword MEMBER newPassword)
    Q_PROPERTY(QString confirmation MEMBER confirmation)
    Q_PROPERTY(QString pin MEMBER pin)
public:
    QString current;
    QString newPassword;
    QString confirmation;
    QString pin;
};

// Withdraw and Edit Withdrawal: the amount and the note as the fields show
// them.
struct WithdrawalFields
{
    Q_GADGET
    Q_PROPERTY(QString amountText MEMBER amountText)
    Q_PROPERTY(QString note MEMBER note)
public:
    QString amountText;
    QString note;
};

// Makes the answers in QML: `dialog.close(DialogAnswers.account(name, code))`.
class DialogAnswers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    [[nodiscard]] Q_INVOKABLE static QVariant account(const QString &name, const QString &currency);
    [[nodiscard]] Q_INVOKABLE static QVariant passwordChange(const QString &current,
                                                             const QString &newPassword,
                                                             const QString &confirmation,
                                                             const QString &pin);
    [[nodiscard]] Q_INVOKABLE static QVariant withdrawal(const QString &amountText,
                                                         const QString &note);
};

} // namespace app
