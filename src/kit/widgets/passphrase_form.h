// The checks of the passphrase dialog: trimmed passphrase, not empty, and
// equal to the trimmed confirmation when one is asked for.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

class PassphraseForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    using QObject::QObject;

    [[nodiscard]] bool confirm() const { return m_confirm; }
    void setConfirm(bool confirm);
    [[nodiscard]] QString error() const { return m_error; }

    // The passphrase to close the dialog with, or an empty text (and error
    // set) when the dialog stays open. The error stays until the next submit.
    Q_INVOKABLE QString submit(const QString &passphrase, const QString &confirmation);

signals:
    void confirmChanged();
    void errorChanged();

private:
    bool m_confirm = false;
    QString m_error;
};

} // namespace app
