/*
 * Carries the ledger's reads and writes over to the box store, converting Qt strings to standard
 * strings on the way in and stored values to BoxRead on the way out. Boxes are looked up by name
 * on each call, so no box handle is kept between calls. Reads sort a value by its kind: text,
 * flags, maps and lists of transaction entries arrive as typed content, and the rest only as a
 * type name. Writes take text or flags, while copying moves a value inside the store without
 * converting it.
 */
#include "features/accounts/state/burrow_ledger_boxes.h"

#include "burrow/burrow.h"

namespace ledger {

namespace {

std::string name(const QString &box)
{
    return box.toStdString();
}

burrow::Key keyOf(const QString &key)
{
    return burrow::Key(key.toStdString());
}

// Walks nested lists and maps by calling itself. Kinds without a JSON form, such as records,
// become their type name as a string, so one such value does not make the whole conversion fail.
Json toJson(const burrow::BoxValue &value)
{
    using Kind = burrow::BoxValue::Kind;
    switch (value.kind()) {
    case Kind::Null:
        return nullptr;
    case Kind::Int:
        return value.asInt();
    case Kind::Double:
        return value.asDouble();
    case Kind::Bool:
        return value.asBool();
    case Kind::String:
        return value.asString();
    case Kind::List: {
        Json list = Json::array();
        for (const burrow::BoxValue &item : value.asList()) {
            list.push_back(toJson(item));
        }
        return list;
    }
    case Kind::Map: {
        Json object = Json::object();
        for (const auto &[k, v] : value.asMap()) {
            const Json key = toJson(k);
            // JSON object keys must be strings. A string key is used as it is, while another kind
            // is written as its JSON text: the integer key 7 becomes "7".
            object[key.is_string() ? key.get<std::string>() : key.dump()] = toJson(v);
        }
        return object;
    }
    default:
        return value.typeName();
    }
}

} // namespace

BurrowLedgerBoxes::BurrowLedgerBoxes(burrow::BurrowInterface &store)
    : m_store(store)
{
}

bool BurrowLedgerBoxes::isBoxOpen(const QString &box) const
{
    return m_store.isBoxOpen(name(box));
}

void BurrowLedgerBoxes::openBox(const QString &box)
{
    burrow::OpenOptions options;
    options.syncEachBatch = true;
    m_store.openBox(name(box), options);
}

BoxRead BurrowLedgerBoxes::get(const QString &box, const QString &key) const
{
    const auto b = m_store.box(name(box));
    const burrow::Key k = keyOf(key);
    // A missing key returns a default BoxRead at once; a stored null goes on and is marked
    // Kind::Null.
    if (!b->containsKey(k)) {
        return {};
    }
    const burrow::BoxValue value = b->get(k);
    using Kind = burrow::BoxValue::Kind;
    BoxRead read;
    switch (value.kind()) {
    case Kind::Null:
        read.kind = BoxRead::Kind::Null;
        break;
    case Kind::String:
        read = BoxRead::ofText(QString::fromStdString(value.asString()));
        break;
    case Kind::Bool:
        read.kind = BoxRead::Kind::Bool;
        read.flag = value.asBool();
        break;
    case Kind::Map:
        read.kind = BoxRead::Kind::Map;
        read.map = toJson(value);
        break;
    case Kind::List: {
        QList<TransactionEntry> entries;
        // An empty list keeps this true and is therefore read as an EntryList with no entries.
        bool allEntries = true;
        for (const burrow::BoxValue &item : value.asList()) {
            if (const auto *entry = item.recordIf<TransactionEntry>()) {
                entries.append(*entry);
            } else {
                allEntries = false;
                // Leaves only the loop. One foreign item is enough: the entries gathered so far
                // are dropped and the list falls through to be reported as Other.
                break;
            }
        }
        if (allEntries) {
            read.kind = BoxRead::Kind::EntryList;
            read.entries = std::move(entries);
            break;
        }
        [[fallthrough]];
    }
    default:
        // Integers and doubles also end up here. The caller learns the type name but not the
        // value.
        read.kind = BoxRead::Kind::Other;
        read.description = QString::fromStdString(value.typeName());
        break;
    }
    return read;
}

bool BurrowLedgerBoxes::containsKey(const QString &box, const QString &key) const
{
    return m_store.box(name(box))->containsKey(keyOf(key));
}

void BurrowLedgerBoxes::put(const QString &box, const QString &key, const QString &text)
{
    m_store.box(name(box))->put(keyOf(key), burrow::BoxValue(text.toStdString()));
}

void BurrowLedgerBoxes::putBool(const QString &box, const QString &key, bool value)
{
    m_store.box(name(box))->put(keyOf(key), burrow::BoxValue(value));
}

void BurrowLedgerBoxes::putAll(const QString &box, const QList<QPair<QString, QString>> &entries)
{
    // All pairs go to the store in a single putAll call and in the caller's order, rather than as
    // one write per pair.
    std::vector<std::pair<burrow::Key, burrow::BoxValue>> batch;
    batch.reserve(entries.size());
    for (const auto &[key, text] : entries) {
        batch.emplace_back(keyOf(key), burrow::BoxValue(text.toStdString()));
    }
    m_store.box(name(box))->putAll(batch);
}

void BurrowLedgerBoxes::copyValue(const QString &box, const QString &from, const QString &to)
{
    const auto b = m_store.box(name(box));
    // The stored value is passed on as it is, without a detour through BoxRead, so kinds that
    // get() reports only as Other are copied too. If the source key is missing, the target keeps
    // what it had.
    if (b->containsKey(keyOf(from))) {
        b->put(keyOf(to), b->get(keyOf(from)));
    }
}

void BurrowLedgerBoxes::closeBox(const QString &box)
{
    // Closing a box that is not open does nothing, so callers need not check first.
    if (m_store.isBoxOpen(name(box))) {
        m_store.box(name(box))->close();
    }
}

void BurrowLedgerBoxes::deleteBoxFromDisk(const QString &box)
{
    m_store.deleteBoxFromDisk(name(box));
}

} // namespace ledger
