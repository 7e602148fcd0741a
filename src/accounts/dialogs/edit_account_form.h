// The edit dialog's form check, run when "Update" is pressed.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

class EditAccountForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString nameError READ nameError NOTIFY nameErrorChanged)
public:
    static inline const QString emptyName = QStringLiteral("Please enter an account name");

    using QObject::QObject;

    [[nodiscard]] QString nameError() const { return m_nameError; }
    // Checks the name; true when it passes (spaces only do not).
    Q_INVOKABLE bool checkName(const QString &name);

signals:
    void nameErrorChanged();

private:
    QString m_nameError;
};

} // namespace app
