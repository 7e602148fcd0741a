// Which dialog a flow opens: its QML type and the module that has it. The kit
// names its own dialogs here (KitDialog); a feature keeps the table of its
// own dialogs beside its code, as an enum with a dialogType() function in the
// enum's namespace, and its values stand wherever a DialogType is taken.
#pragma once

#include <QDebug>
#include <QString>
#include <QUrl>
#include <concepts>

namespace app {

struct DialogType
{
    // The QML module ("Coinvale.Kit") and the type in it, its file without
    // ".qml" ("ConfirmDeleteDialog").
    QString module;
    QString name;

    DialogType() = default;
    DialogType(QString moduleUri, QString typeName)
        : module(std::move(moduleUri))
        , name(std::move(typeName))
    {
    }
    // A value of a dialog table: an enum with a dialogType(kind) function
    // beside it.
    template<typename Kind>
    requires requires(Kind kind)
    {
        {
            dialogType(kind)
            } -> std::same_as<DialogType>;
    }
    DialogType(Kind kind)
        : DialogType(dialogType(kind))
    {
    }

    // The type's file in its module's resources (modules keep their QML
    // files under qrc:/qt/qml/<module as a path>/<type>.qml).
    [[nodiscard]] QUrl url() const
    {
        QString path = module;
        path.replace(QLatin1Char('.'), QLatin1Char('/'));
        return QUrl(QStringLiteral("qrc:/qt/qml/%1/%2.qml").arg(path, name));
    }

    bool operator==(const DialogType &) const = default;
};

inline QDebug operator<<(QDebug debug, const DialogType &type)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << type.module << '/' << type.name;
    return debug;
}

// The kit's QML module.
inline const QString kitModule = QStringLiteral("Coinvale.Kit");

// The dialogs of the kit itself.
enum class KitDialog
{
    ConfirmDelete,
    ExportDestination,
    Passphrase,
};

[[nodiscard]] inline DialogType dialogType(KitDialog kind)
{
    switch (kind) {
    case KitDialog::ConfirmDelete:
        return {kitModule, QStringLiteral("ConfirmDeleteDialog")};
    case KitDialog::ExportDestination:
        return {kitModule, QStringLiteral("ExportDestinationSheet")};
    case KitDialog::Passphrase:
        return {kitModule, QStringLiteral("PassphraseDialog")};
    }
    return {};
}

} // namespace app
