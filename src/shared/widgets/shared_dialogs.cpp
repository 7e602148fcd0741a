/*
 * Both coroutines fill a request with a dialog's name and properties, wait for the host to deliver
 * the answer and translate it: one runs a callback, the other returns the text or nothing. Their
 * strings come in by value, because a coroutine can outlive its caller's temporaries.
 */
#include "shared_dialogs.h"

#include "app/theme/scheme_colors.h"
#include "app/ui/dialog_host.h"

namespace app {

QCoro::Task<void> showThemedConfirmDeleteDialog(DialogHost &host, QString message,
                                                std::function<void()> onConfirm,
                                                SchemeColors *colors, QString title,
                                                QString deleteText)
{
    DialogRequest request{QStringLiteral("ConfirmDeleteDialog"),
                          {{QStringLiteral("message"), message},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("deleteText"), deleteText}},
                          true};
    // Without colours the property is left out entirely instead of being passed as null.
    if (colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(colors));
    }
    const QVariant answer = co_await host.open(std::move(request));
    // An empty answer converts to false, so a dialog closed without a choice deletes nothing.
    if (answer.toBool() && onConfirm) {
        onConfirm();
    }
}

QCoro::Task<std::optional<QString>> promptForPassphrase(DialogHost &host, QString message,
                                                        bool confirm, QString title,
                                                        SchemeColors *colors)
{
    DialogRequest request{QStringLiteral("PassphraseDialog"),
                          {{QStringLiteral("message"), message},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("confirm"), confirm}},
                          true};
    if (colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(colors));
    }
    const QVariant answer = co_await host.open(std::move(request));
    // The type is tested, not the content: an entered empty text is still a QString and is
    // returned, while any other answer counts as cancelled.
    if (answer.typeId() == QMetaType::QString) {
        co_return answer.toString();
    }
    co_return std::nullopt;
}

} // namespace app
