/*
 * Opens the shared dialogs from coroutines and turns their answers into typed results. Each
 * function packs its texts into a DialogRequest, hands it to the host and suspends until the
 * answer comes. Colors are added only when given, so the dialog otherwise receives no such
 * property.
 */
#include "shared_dialogs.h"

#include "kit/screen/dialog_host.h"
#include "kit/screen/scheme_colors.h"

namespace app {

ConfirmDeleteChoice confirmDeleteChoiceOf(const QVariant &answer)
{
    // The type is tested before the value because toBool() also converts other types: the text
    // "yes" would count as true. Anything but a real bool true, an invalid QVariant included, is
    // Cancel, so nothing is deleted by accident.
    return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool()
               ? ConfirmDeleteChoice::Confirm
               : ConfirmDeleteChoice::Cancel;
}

// Parameters taken by value live in the coroutine's frame, so onConfirm is still there when the
// answer comes. The colors are a bare pointer, which this code does not keep alive.
QCoro::Task<void> showThemedConfirmDeleteDialog(DialogHost &host, QString message,
                                                std::function<void()> onConfirm,
                                                SchemeColors *colors, QString title,
                                                QString deleteText)
{
    DialogRequest request{KitDialog::ConfirmDelete,
                          {{QStringLiteral("message"), message},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("deleteText"), deleteText}},
                          true};
    if (colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(colors));
    }
    QCoro::Task<QVariant> asking = host.open(std::move(request));
    const QVariant answer = co_await std::move(asking);
    if (confirmDeleteChoiceOf(answer) == ConfirmDeleteChoice::Confirm && onConfirm) {
        onConfirm();
    }
}

QCoro::Task<std::optional<QString>> promptForPassphrase(DialogHost &host, QString message,
                                                        bool confirm, QString title,
                                                        SchemeColors *colors)
{
    DialogRequest request{KitDialog::Passphrase,
                          {{QStringLiteral("message"), message},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("confirm"), confirm}},
                          true};
    if (colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(colors));
    }
    // The optional is passed on unchanged, so the caller can tell a missing answer from a text.
    QCoro::Task<std::optional<QString>> asking = askDialog<QString>(host, std::move(request));
    co_return co_await std::move(asking);
}

} // namespace app
