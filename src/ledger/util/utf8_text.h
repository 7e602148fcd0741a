#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <string_view>

namespace ledger {

// The text of strict UTF-8 bytes; nothing when they are not valid UTF-8 (a
// malformed or overlong sequence, an encoded surrogate, a code point above
// U+10FFFF). Every check of outside bytes for UTF-8 goes through here.
// A leading byte order mark is dropped.
[[nodiscard]] std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// Whether the bytes are strict UTF-8 (a byte order mark is a character like
// any other here).
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

} // namespace ledger
