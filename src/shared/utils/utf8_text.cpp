/*
 * Decodes statelessly, so a sequence cut off at the end of the bytes is an error, not a wait for
 * more.
 */
#include "shared/utils/utf8_text.h"

#include <QStringDecoder>

namespace ledger {

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace ledger
