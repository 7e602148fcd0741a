#include "ledger/storage/stored_copies.h"

#include "ledger/storage/accounts_crypto.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"
#include "ledger/util/stored_keys.h"

#include <QList>
#include <algorithm>
#include <utility>

namespace ledger {

namespace {

constexpr std::string_view ivHead = R"({"iv":")";
// Base64 of 16 bytes.
constexpr std::size_t ivLength = 24;

const QString &appBox = storedKeys::appBox;

// One copy as far as the order of the tries needs it.
struct Copy
{
    StoredCopy which = StoredCopy::AppBox;
    bool present = false;
    std::optional<SaveMark> mark{};
    // Whether the envelope is the one the mark names; asked only when
    // needed (it reads the copy's head).
    std::optional<bool> matches{};
    // The copy's text, when telling that read it whole (the box reads a value
    // whole): the try of the copy takes it instead of reading it again.
    std::optional<std::string> text{};
};

} // namespace

QByteArray SaveMark::toText() const
{
    Json doc = Json::object();
    doc["count"] = count;
    doc["iv"] = iv.toStdString();
    return json::dump(doc).toUtf8();
}

std::optional<SaveMark> SaveMark::fromText(std::string_view text)
{
    try {
        const Json doc = json::parse(text);
        if (!doc.is_object()) {
            return std::nullopt;
        }
        const auto count = doc.find("count");
        const auto iv = doc.find("iv");
        if (count == doc.end() || !count->is_number_integer() || iv == doc.end() ||
            !iv->is_string()) {
            return std::nullopt;
        }
        return SaveMark{count->get<qint64>(), json::qstring(iv->get<std::string>())};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> envelopeIv(std::string_view text)
{
    if (!text.starts_with(ivHead) || text.size() < ivHead.size() + ivLength + 1 ||
        text[ivHead.size() + ivLength] != '"') {
        return std::nullopt;
    }
    return QString::fromLatin1(text.data() + ivHead.size(), qsizetype(ivLength));
}

QString copyName(StoredCopy copy)
{
    return copy == StoredCopy::AppBox ? QStringLiteral("appBox")
                                      : QStringLiteral("the preference store");
}

namespace {

std::optional<SaveMark> readMark(LedgerPreferences &prefs, LedgerBoxes *boxes, StoredCopy copy)
{
    if (copy == StoredCopy::AppBox) {
        const BoxRead r = boxes->get(appBox, storedKeys::accountsSaveMark);
        if (r.kind != BoxRead::Kind::Text) {
            return std::nullopt;
        }
        return SaveMark::fromText(r.text.toStdString());
    }
    const std::optional<QString> text = prefs.getString(storedKeys::accountsSaveMark);
    return text ? SaveMark::fromText(text->toStdString()) : std::nullopt;
}

bool copyPresent(LedgerPreferences &prefs, LedgerBoxes *boxes, StoredCopy copy)
{
    if (copy == StoredCopy::AppBox) {
        return boxes->containsKey(appBox, storedKeys::accounts);
    }
    return prefs.containsKey(storedKeys::accounts);
}

// The copy's "accounts" text as UTF-8; nothing when it holds none.
std::optional<std::string> readText(LedgerPreferences &prefs, LedgerBoxes *boxes, StoredCopy copy)
{
    if (copy == StoredCopy::AppBox) {
        BoxRead r = boxes->getUtf8(appBox, storedKeys::accounts);
        if (r.kind == BoxRead::Kind::Text) {
            return std::move(r.utf8);
        }
        if (r.kind != BoxRead::Kind::Absent && r.kind != BoxRead::Kind::Null) {
            throw TypeError(QStringLiteral("The stored accounts value in appBox is not text (%1)")
                                .arg(r.description));
        }
        return std::nullopt;
    }
    if (const auto text = prefs.getString(storedKeys::accounts)) {
        return json::utf8(*text);
    }
    return std::nullopt;
}

std::optional<QString> readIv(LedgerPreferences &prefs, LedgerBoxes *boxes, Copy &c)
{
    constexpr std::size_t headBytes = ivHead.size() + ivLength + 1;
    if (c.which == StoredCopy::Preference) {
        const auto head = prefs.stringHeadUtf8(storedKeys::accounts, headBytes);
        return head ? envelopeIv(*head) : std::nullopt;
    }
    // The box reads a value whole: the text is kept for the try of this copy.
    c.text = readText(prefs, boxes, c.which);
    return c.text ? envelopeIv(*c.text) : std::nullopt;
}

bool markMatches(LedgerPreferences &prefs, LedgerBoxes *boxes, Copy &c)
{
    if (!c.matches) {
        const std::optional<QString> iv = readIv(prefs, boxes, c);
        c.matches = iv && c.mark && *iv == c.mark->iv;
    }
    return *c.matches;
}

// A device envelope in any layout: a JSON object with the texts "iv" and
// "data". Only asked after an opening failed.
bool isEnvelope(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{') {
        return false;
    }
    try {
        const Json doc = json::parse(text);
        const auto iv = doc.find("iv");
        const auto data = doc.find("data");
        return iv != doc.end() && iv->is_string() && data != doc.end() && data->is_string();
    } catch (...) {
        return false;
    }
}

// The copies in the order they are tried, and why, when the order is not
// the usual one.
QList<Copy> orderCopies(LedgerPreferences &prefs, LedgerBoxes *boxes, QList<Copy> copies,
                        QString &why)
{
    // "appBox" first unless the marks say the preference copy is newer.
    Copy &box = copies[0];
    Copy &pref = copies[1];
    if (!box.present || !pref.present || !box.mark || !pref.mark) {
        return copies;
    }
    const auto prefFirst = [&] {
        std::swap(copies[0], copies[1]);
        return copies;
    };
    if (box.mark->count != pref.mark->count) {
        // A copy written by a later save is newer, whoever wrote it after.
        if (pref.mark->count > box.mark->count) {
            why = QStringLiteral("its save (%1) is newer than appBox's (%2)")
                      .arg(pref.mark->count)
                      .arg(box.mark->count);
            return prefFirst();
        }
        return copies;
    }
    // The same save wrote both. A copy written again since by a build that
    // writes no marks (its mark names an older envelope) is newer; such a
    // build writes the preference copy first, so a rewritten "appBox" is the
    // newest of all.
    if (markMatches(prefs, boxes, pref) || !markMatches(prefs, boxes, box)) {
        return copies;
    }
    why = QStringLiteral("it was written again after save %1, which appBox holds")
              .arg(box.mark->count);
    return prefFirst();
}

// The copies there are, with their marks, in the order they are tried. The
// highest save count of their marks goes to out, and why the order is not
// the usual one to why.
QList<Copy> copiesToTry(LedgerPreferences &prefs, LedgerBoxes *boxes, bool appBoxOpen,
                        OpenedCopy &out, QString &why)
{
    QList<Copy> copies;
    if (appBoxOpen && boxes != nullptr) {
        copies.append(Copy{.which = StoredCopy::AppBox});
    }
    copies.append(Copy{.which = StoredCopy::Preference});
    for (Copy &c : copies) {
        c.present = copyPresent(prefs, boxes, c.which);
        c.mark = readMark(prefs, boxes, c.which);
        if (c.mark) {
            out.highestCount = std::max(out.highestCount, c.mark->count);
        }
    }
    if (copies.size() == 2) {
        copies = orderCopies(prefs, boxes, std::move(copies), why);
    }
    return copies;
}

} // namespace

namespace {

// The tries of the copies so far: those that did not open, and why.
struct Tries
{
    QStringList unopened;
    std::exception_ptr firstFailure;
    // A well-formed envelope that does not open (its padding does not
    // check) was sealed under another key; one whose fields do not even
    // decode is damaged.
    bool anotherKey = false;

    // Opens the copy's text into out; false (and the failure noted) when it
    // is an envelope that does not open. Each text is read once: what a
    // failed opening needs to know of it is taken before.
    bool open(const Copy &c, std::string &text, const std::optional<QByteArray> &key,
              OpenedCopy &out)
    {
        const std::optional<QString> iv = envelopeIv(text);
        // A failed opening leaves nothing of the text. One it opens in place
        // is an envelope; any other is kept aside to be looked at then (the
        // opening copies it anyway).
        std::optional<std::string> asStored;
        try {
            if (!key) {
                asStored = std::move(text);
                throw StateError(QStringLiteral("Encryption key not initialized"));
            }
            if (!AccountsCrypto::opensInPlace(text)) {
                asStored = text;
            }
            AccountsCrypto::decryptUtf8InPlace(text, *key);
            out.source = c.which;
            out.plaintext = std::move(text);
            return true;
        } catch (...) {
            const QString reason = errorText(std::current_exception());
            out.diagnostics.append(QStringLiteral("Failed to decrypt accounts data: ") + reason);
            if (!asStored || isEnvelope(*asStored)) {
                // Sealed under another key, or damaged: the next copy may open.
                noteUnopened(c, iv);
                return false;
            }
        }
        // A list stored before it was sealed: read as it stands, in the
        // lenient text form a decrypted text would have.
        out.source = c.which;
        out.plaintext =
            json::utf8(QString::fromUtf8(asStored->data(), qsizetype(asStored->size())));
        return true;
    }

    // Called in the handler of the opening's failure.
    void noteUnopened(const Copy &c, const std::optional<QString> &iv)
    {
        unopened.append(copyName(c.which));
        if (!firstFailure) {
            firstFailure = std::current_exception();
        }
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const InvalidCipherTextError &) {
            anotherKey = anotherKey || iv.has_value();
        } catch (...) {
        }
    }
};

} // namespace

OpenedCopy openNewestCopy(LedgerPreferences &prefs, LedgerBoxes *boxes, bool appBoxOpen,
                          const std::optional<QByteArray> &key)
{
    OpenedCopy out;
    QString why;
    QList<Copy> copies = copiesToTry(prefs, boxes, appBoxOpen, out, why);

    Tries tries;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        Copy &c = copies[i];
        if (!c.present) {
            continue;
        }
        // The text the ordering read, or the copy's own.
        std::optional<std::string> text =
            c.text ? std::exchange(c.text, std::nullopt) : readText(prefs, boxes, c.which);
        if (!text) {
            continue;
        }
        out.present = true;
        if (!tries.open(c, *text, key, out)) {
            continue;
        }
        if (!why.isEmpty() && i == 0) {
            out.diagnostics.append(
                QStringLiteral("Loaded the accounts from %1: %2").arg(copyName(c.which), why));
        } else if (!tries.unopened.isEmpty()) {
            out.diagnostics.append(
                QStringLiteral("Loaded the accounts from %1: %2 did not open")
                    .arg(copyName(c.which), tries.unopened.join(QStringLiteral(", "))));
        }
        return out;
    }
    if (!tries.unopened.isEmpty()) {
        const QString why =
            QStringLiteral("The stored accounts cannot be opened with this device key (%1)")
                .arg(errorText(tries.firstFailure));
        if (tries.anotherKey) {
            throw SealedCopyUnreadableError(why);
        }
        throw InvalidCipherTextError(why);
    }
    return out;
}

qint64 highestSaveCount(LedgerPreferences &prefs, LedgerBoxes *boxes, bool appBoxOpen)
{
    qint64 highest = 0;
    for (const StoredCopy copy : {StoredCopy::AppBox, StoredCopy::Preference}) {
        if (copy == StoredCopy::AppBox && (!appBoxOpen || boxes == nullptr)) {
            continue;
        }
        if (const auto mark = readMark(prefs, boxes, copy)) {
            highest = std::max(highest, mark->count);
        }
    }
    return highest;
}

void writeBoxCopy(LedgerBoxes &boxes, const QByteArray &envelope, const QByteArray &mark,
                  const std::optional<QByteArray> &tombstonesText)
{
    QList<QPair<QString, QByteArray>> batch{{storedKeys::accounts, envelope}};
    if (tombstonesText) {
        batch.append({storedKeys::deletedAccounts, *tombstonesText});
    }
    batch.append({storedKeys::accountsSaveMark, mark});
    boxes.putAllUtf8(appBox, batch);
}

} // namespace ledger
