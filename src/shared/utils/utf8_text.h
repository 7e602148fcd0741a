#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace ledger {

// The text of strict UTF-8 bytes; nothing when they are not valid UTF-8 (a
// malformed or overlong sequence, an encoded surrogate, a code point above
// U+10FFFF). Every check of outside bytes for UTF-8 goes through here.
[[nodiscard]] std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

} // namespace ledger
