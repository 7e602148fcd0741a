// The dialogs the accounts feature opens from C++, and the one table of their
// QML types: flows name a dialog by its kind, never by a file name of their
// own. The kit's own dialogs (the delete confirmation, the passphrase prompt,
// the export destination sheet) are here too, by the kit's names.
#pragma once

#include "kit/screen/dialog_type.h"

#include <QString>
#include <QUrl>

namespace app {

// The feature's QML module.
inline const QString accountsModule = QStringLiteral("Coinvale.Accounts");

enum class DialogKind
{
    AuthFailed,
    BiometricAuth,
    CalendarDay,
    ChangePassword,
    ConfirmDelete,
    CreateAccount,
    DatePicker,
    EditAccount,
    EditWithdrawal,
    ExportDestination,
    ImportConfirm,
    ImportMode,
    OverviewAbout,
    OverviewProgress,
    OverviewSettings,
    Passphrase,
    PasswordAuth,
    Policy,
    RecoverAccount,
    RecoveryPin,
    RemovePassword,
    SetNewPassword,
    TransactionEditor,
    TransactionOptions,
    Withdraw,
    WithdrawalOptions,
};

// The dialog's QML type (its file without ".qml").
[[nodiscard]] inline QString dialogTypeName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::AuthFailed:
        return QStringLiteral("AuthFailedDialog");
    case DialogKind::BiometricAuth:
        return QStringLiteral("BiometricAuthDialog");
    case DialogKind::CalendarDay:
        return QStringLiteral("CalendarDayDialog");
    case DialogKind::ChangePassword:
        return QStringLiteral("ChangePasswordDialog");
    case DialogKind::ConfirmDelete:
        return dialogType(KitDialog::ConfirmDelete).name;
    case DialogKind::CreateAccount:
        return QStringLiteral("CreateAccountDialog");
    case DialogKind::DatePicker:
        return QStringLiteral("DatePickerDialog");
    case DialogKind::EditAccount:
        return QStringLiteral("EditAccountDialog");
    case DialogKind::EditWithdrawal:
        return QStringLiteral("EditWithdrawalDialog");
    case DialogKind::ExportDestination:
        return dialogType(KitDialog::ExportDestination).name;
    case DialogKind::ImportConfirm:
        return QStringLiteral("ImportConfirmDialog");
    case DialogKind::ImportMode:
        return QStringLiteral("ImportModeSheet");
    case DialogKind::OverviewAbout:
        return QStringLiteral("OverviewAboutDialog");
    case DialogKind::OverviewProgress:
        return QStringLiteral("OverviewProgressDialog");
    case DialogKind::OverviewSettings:
        return QStringLiteral("OverviewSettingsDialog");
    case DialogKind::Passphrase:
        return dialogType(KitDialog::Passphrase).name;
    case DialogKind::PasswordAuth:
        return QStringLiteral("PasswordAuthDialog");
    case DialogKind::Policy:
        return QStringLiteral("PolicyDialog");
    case DialogKind::RecoverAccount:
        return QStringLiteral("RecoverAccountDialog");
    case DialogKind::RecoveryPin:
        return QStringLiteral("RecoveryPinDialog");
    case DialogKind::RemovePassword:
        return QStringLiteral("RemovePasswordDialog");
    case DialogKind::SetNewPassword:
        return QStringLiteral("SetNewPasswordDialog");
    case DialogKind::TransactionEditor:
        return QStringLiteral("TransactionDialog");
    case DialogKind::TransactionOptions:
        return QStringLiteral("TransactionOptionsDialog");
    case DialogKind::Withdraw:
        return QStringLiteral("WithdrawDialog");
    case DialogKind::WithdrawalOptions:
        return QStringLiteral("WithdrawalOptionsDialog");
    }
    return {};
}

// The dialog's QML type in its module: the kit's for the kit's own dialogs,
// the feature's for the others.
[[nodiscard]] inline DialogType dialogType(DialogKind kind)
{
    switch (kind) {
    case DialogKind::ConfirmDelete:
        return dialogType(KitDialog::ConfirmDelete);
    case DialogKind::ExportDestination:
        return dialogType(KitDialog::ExportDestination);
    case DialogKind::Passphrase:
        return dialogType(KitDialog::Passphrase);
    default:
        return {accountsModule, dialogTypeName(kind)};
    }
}

// Where the dialog's file is (the kit's or the feature's module).
[[nodiscard]] inline QUrl dialogUrl(DialogKind kind)
{
    return dialogType(kind).url();
}

} // namespace app
