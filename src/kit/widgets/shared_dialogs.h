// The three dialogs the screens share, opened through the dialog host.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class DialogHost;
class SchemeColors;

// The confirmation's answer: true from its red button; every other answer
// (false from "Cancel", nothing when dismissed, anything else) is Cancel.
enum class ConfirmDeleteChoice
{
    Confirm,
    Cancel
};
[[nodiscard]] ConfirmDeleteChoice confirmDeleteChoiceOf(const QVariant &answer);

// Opens the confirmation and, when the red button closed it, calls onConfirm
// (after the dialog has closed; not awaited). Completes when it has closed.
QCoro::Task<void> showThemedConfirmDeleteDialog(DialogHost &host, QString message,
                                                std::function<void()> onConfirm,
                                                SchemeColors *colors = nullptr,
                                                QString title = QStringLiteral("Confirm Delete"),
                                                QString deleteText = QStringLiteral("Delete"));

// The trimmed passphrase, or nothing when the user cancels.
QCoro::Task<std::optional<QString>> promptForPassphrase(DialogHost &host, QString message,
                                                        bool confirm, QString title,
                                                        SchemeColors *colors = nullptr);

// The texts of the two passphrase prompts.
struct PassphrasePrompts
{
    static inline const QString exportTitle = QStringLiteral("Export Passphrase");
    static inline const QString exportMessage =
        QStringLiteral("Create a passphrase for this export. You will need it to import on "
                       "another device.");
    static inline const QString importTitle = QStringLiteral("Import Passphrase");
    static inline const QString importMessage =
        QStringLiteral("Enter the passphrase used when exporting this file.");
};

} // namespace app
