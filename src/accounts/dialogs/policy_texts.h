// The two policy texts of the About card, built into the app and shown as
// they are (selectable plain text).
#pragma once

#include <QString>

namespace app {

class PolicyTexts
{
public:
    PolicyTexts() = delete;

    static inline const QString contactAddress = QStringLiteral("support@ledgerwick.app");
    static inline const QString webAddress = QStringLiteral("https://ledgerwick.app");
    static inline const QString rightsLine =
        QStringLiteral("© 2026 Ledgerwick. All rights reserved.");

    [[nodiscard]] static QString privacyPolicy();
    [[nodiscard]] static QString termsOfService();
};

} // namespace app
