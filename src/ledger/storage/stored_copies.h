// The two stored copies of the sealed account list (the preference
// "accounts" and "accounts" in "appBox") and how a load picks the newest.
//
// Every save writes a save mark beside the envelope in each place, in the
// same write: the save's count (one more than the highest count the writer
// has seen) and the envelope's "iv", which names the envelope the mark
// belongs to. A copy whose mark names another envelope was written by a
// build that writes no marks, after the save the mark counts. The load
// tries the copies newest first and takes the first that opens; without
// marks to tell them apart, "appBox" comes first.
#pragma once

#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/util/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

namespace ledger {

// Which save wrote a copy of the account list.
struct SaveMark
{
    qint64 count = 0;
    QString iv;

    // Compact JSON {"count", "iv"}.
    [[nodiscard]] QByteArray toText() const;
    // Nothing for a text that is no mark.
    [[nodiscard]] static std::optional<SaveMark> fromText(std::string_view text);
};

// The "iv" of an envelope as sealing writes it ({"iv":"…","data":"…"}),
// read from the text's head; nothing for any other text.
[[nodiscard]] std::optional<QString> envelopeIv(std::string_view text);

enum class StoredCopy
{
    AppBox,
    Preference,
};

[[nodiscard]] QString copyName(StoredCopy copy);

// The account list as the chosen copy holds it.
struct OpenedCopy
{
    bool present = false; // some copy holds an "accounts" text
    StoredCopy source = StoredCopy::AppBox;
    std::string plaintext;   // the list's JSON text (UTF-8)
    qint64 highestCount = 0; // the highest save count either mark holds
    QStringList diagnostics; // why another copy was passed over
};

// A well-formed sealed copy that opens under the device key in no place:
// another device's key (or damage no check can tell from it).
class SealedCopyUnreadableError : public InvalidCipherTextError
{
public:
    using InvalidCipherTextError::InvalidCipherTextError;
};

// Reads the marks, orders the copies newest first and opens the first that
// opens under key (a copy that is no envelope is taken as a plain JSON text
// of the list). Throws SealedCopyUnreadableError when only sealed copies are
// stored and none opens, InvalidCipherTextError when they are all damaged
// beyond that (fields that do not decode); other failures of the reads throw
// as they are.
[[nodiscard]] OpenedCopy openNewestCopy(LedgerPreferences &prefs, LedgerBoxes *boxes,
                                        bool appBoxOpen, const std::optional<QByteArray> &key);

// The highest save count either copy's mark holds (0 without marks).
[[nodiscard]] qint64 highestSaveCount(LedgerPreferences &prefs, LedgerBoxes *boxes,
                                      bool appBoxOpen);

// Writes envelope and its mark (and, when given, the tombstones' text) to
// "appBox" in one batch; the mark comes last, so a batch cut short leaves a
// mark that names an older envelope, never a newer one.
void writeBoxCopy(LedgerBoxes &boxes, const QByteArray &envelope, const QByteArray &mark,
                  const std::optional<QByteArray> &tombstonesText);

} // namespace ledger
