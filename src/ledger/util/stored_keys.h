// The names of everything the app keeps on the device: the boxes, and the
// keys in the boxes and in the preference store. Each name is defined here
// once; the classes that use a name refer to it.
#pragma once

#include "burrow/key.h"

#include <QString>
#include <QStringList>
#include <algorithm>

namespace ledger::storedKeys {

// Boxes.
inline const QString appBox = QStringLiteral("appBox");
inline const QString transactionsBox = QStringLiteral("transactions");

// The sealed account list (preference store and "appBox").
inline const QString accounts = QStringLiteral("accounts");
// Which save wrote the "accounts" beside it: {"count", "iv"} (preference
// store and "appBox"); the load takes the newest copy by it.
inline const QString accountsSaveMark = QStringLiteral("accounts_save_mark");
// The deleted accounts' tombstones (preference store and "appBox").
inline const QString deletedAccounts = QStringLiteral("deleted_accounts");
// Copies of stored texts that a failed load could not read ("_2", "_3", ...
// follow when the name is taken).
inline const QString accountsUnreadBackup = QStringLiteral("accounts_unread_backup");
inline const QString deletedAccountsUnreadBackup = QStringLiteral("deleted_accounts_unread_backup");
// The plain copy a restore falls back to (preference store).
inline const QString cloudBackup = QStringLiteral("cloud_backup_data");
// Each account's sealed entry list in "transactions": prefix + account id.
inline const QString transactionsPrefix = QStringLiteral("tx_");
// The device key (protected storage).
inline const QString encryptionKey = QStringLiteral("data_encryption_key");
// First-launch markers (preference store); a wipe keeps them, and so does
// a replacement of the preference file (every store of it keeps them through
// one): without them the next start would clear the local data.
inline const QString firstLaunch = QStringLiteral("auth_first_launch_completed");
inline const QString versionInstalled = QStringLiteral("app_version_installed");
[[nodiscard]] inline QStringList firstLaunchMarkers()
{
    return {firstLaunch, versionInstalled};
}
// Per-account daily-reminder switches in "appBox": prefix + account id.
inline const QString dailyRemindersPrefix = QStringLiteral("daily_reminders_enabled:");
// Export destination choices in "appBox".
inline const QString exportLocation = QStringLiteral("export_location");
inline const QString exportPreference = QStringLiteral("export_preference");
// Sponsored content (preference store).
inline const QString adsLastInterstitialShown = QStringLiteral("ads_last_interstitial_shown_ms");
inline const QString adsFirstShown = QStringLiteral("ads_first_ad_shown");

// The longest account id, in UTF-8 bytes, for which every box key made from
// it (its "transactions" value, its daily-reminder switch) fits the box
// store's key limit. With a longer id those values could not be written.
[[nodiscard]] inline qsizetype maxAccountIdBytes()
{
    // The prefixes are ASCII: one byte per character.
    return qsizetype(burrow::kMaxStringKeyBytes) -
           std::max(transactionsPrefix.size(), dailyRemindersPrefix.size());
}

} // namespace ledger::storedKeys
