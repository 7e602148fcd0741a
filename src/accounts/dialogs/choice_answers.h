// The answers of the account dialogs that ask for a choice, one enum per
// question. The dialogs close with a text ("edit", "merge", "pin", ...) or a
// bool, and with nothing when dismissed; each ...Of() reads such a raw
// answer. Every form of cancel (no value, false, "cancel") and any answer the
// question does not know read as Cancel, so a flow only ever acts on a
// choice the user made.
#pragma once

#include <QString>
#include <QVariant>

namespace app {

// Transaction Options and Withdrawal Options: "edit" or "delete".
enum class EntryChoice
{
    Edit,
    Delete,
    Cancel
};
[[nodiscard]] EntryChoice entryChoiceOf(const QVariant &answer);

// The import mode sheet of a file's one account: "merge", "add_new" or
// "replace".
enum class ImportChoice
{
    Merge,
    AddNew,
    Replace,
    Cancel
};
[[nodiscard]] ImportChoice importChoiceOf(const QVariant &answer);
// The mode as the store takes it and the confirmation shows it ("merge",
// "add_new", "replace"); empty for Cancel.
[[nodiscard]] QString importModeText(ImportChoice choice);

// Confirm Import: true for "Import".
enum class ImportConfirmation
{
    Import,
    Cancel
};
[[nodiscard]] ImportConfirmation importConfirmationOf(const QVariant &answer);

// Recover Account: "pin" or "google".
enum class RecoveryChoice
{
    Pin,
    Google,
    Cancel
};
[[nodiscard]] RecoveryChoice recoveryChoiceOf(const QVariant &answer);

// Authentication Failed: true for "Try Again".
enum class AuthFailedChoice
{
    TryAgain,
    Cancel
};
[[nodiscard]] AuthFailedChoice authFailedChoiceOf(const QVariant &answer);

// The spinner of long work: "cancel" from its Cancel button (or Escape). It
// cannot be dismissed otherwise; it closes with nothing when the work ends,
// which is no cancel.
enum class ProgressChoice
{
    Cancel,
    Closed
};
[[nodiscard]] ProgressChoice progressChoiceOf(const QVariant &answer);

} // namespace app
