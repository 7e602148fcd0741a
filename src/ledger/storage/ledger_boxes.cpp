/*
 * Keeps boxes in memory, as a map from the normalised box name to its keys and BoxRead values,
 * with a separate set of the names that are open. Reads and writes through the interface throw
 * StateError unless the box was opened first. Writes call the failBeforeWrite hook, if one is set,
 * before they change a value, and then add to writeCount. One mutex guards it all and is taken
 * again by nested calls on the same thread, so it has to be recursive.
 */
#include "ledger/storage/ledger_boxes.h"

#include "ledger/storage/ledger_boxes_testing.h"
#include "ledger/util/errors.h"

namespace ledger {

bool MemoryLedgerBoxes::isBoxOpen(const QString &box) const
{
    std::lock_guard lock(m_mutex);
    return m_open.contains(norm(box));
}

void MemoryLedgerBoxes::openBox(const QString &box)
{
    std::lock_guard lock(m_mutex);
    m_open.insert(norm(box));
}

void MemoryLedgerBoxes::requireOpen(const QString &box) const
{
    if (!isBoxOpen(box)) {
        throw StateError(QStringLiteral("Box not found. Did you forget to call Burrow.openBox()?"));
    }
}

BoxRead MemoryLedgerBoxes::get(const QString &box, const QString &key) const
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    const auto b = m_boxes.find(norm(box));
    // An open box that was never written to has no map entry yet, which reads the same as a
    // missing key.
    if (b == m_boxes.end()) {
        return {};
    }
    const auto v = b->second.find(key);
    return v == b->second.end() ? BoxRead{} : v->second;
}

bool MemoryLedgerBoxes::containsKey(const QString &box, const QString &key) const
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    const auto b = m_boxes.find(norm(box));
    return b != m_boxes.end() && b->second.count(key) > 0;
}

void MemoryLedgerBoxes::put(const QString &box, const QString &key, const QString &text)
{
    std::lock_guard lock(m_mutex);
    // Goes through putAll for the open check, the hook and the count, so a single put counts as
    // one write.
    putAll(box, {{key, text}});
}

void MemoryLedgerBoxes::putBool(const QString &box, const QString &key, bool value)
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    if (failBeforeWrite) {
        // If the hook throws, the old value and the count stay as they were.
        failBeforeWrite(box, key);
    }
    BoxRead read;
    read.kind = BoxRead::Kind::Bool;
    read.flag = value;
    m_boxes[norm(box)][key] = read;
    ++writeCount;
}

void MemoryLedgerBoxes::putAll(const QString &box, const QList<QPair<QString, QString>> &entries)
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    if (failBeforeWrite) {
        // The hook sees every key before the first value is stored: if it throws on the second of
        // three entries, none of the three is written.
        for (const auto &[key, text] : entries) {
            failBeforeWrite(box, key);
        }
    }
    auto &values = m_boxes[norm(box)];
    for (const auto &[key, text] : entries) {
        values[key] = BoxRead::ofText(text);
    }
    // Counts the batch, not its entries: three texts add one, and so does an empty list.
    ++writeCount;
}

void MemoryLedgerBoxes::copyValue(const QString &box, const QString &from, const QString &to)
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    if (failBeforeWrite) {
        failBeforeWrite(box, to);
    }
    auto &values = m_boxes[norm(box)];
    const auto v = values.find(from);
    // A missing source leaves the target alone and is not counted, though the hook has already
    // been called.
    if (v != values.end()) {
        values[to] = v->second;
        ++writeCount;
    }
}

void MemoryLedgerBoxes::closeBox(const QString &box)
{
    std::lock_guard lock(m_mutex);
    // Only the open mark goes; the values stay and can be read again after the next openBox.
    m_open.remove(norm(box));
}

void MemoryLedgerBoxes::deleteBoxFromDisk(const QString &box)
{
    std::lock_guard lock(m_mutex);
    m_open.remove(norm(box));
    m_boxes.erase(norm(box));
}

void MemoryLedgerBoxesTesting::setValue(MemoryLedgerBoxes &boxes, const QString &box,
                                        const QString &key, BoxRead value)
{
    std::lock_guard lock(boxes.m_mutex);
    // Stores any kind of value directly, with no open check, no hook and no change to writeCount.
    boxes.m_boxes[MemoryLedgerBoxes::norm(box)][key] = std::move(value);
}

QStringList MemoryLedgerBoxes::keys(const QString &box) const
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    QStringList keys;
    const auto b = m_boxes.find(norm(box));
    if (b != m_boxes.end()) {
        for (const auto &[key, value] : b->second) {
            keys.append(key);
        }
    }
    return keys;
}

void MemoryLedgerBoxes::remove(const QString &box, const QString &key)
{
    std::lock_guard lock(m_mutex);
    requireOpen(box);
    if (failBeforeWrite) {
        failBeforeWrite(box, key);
    }
    const auto b = m_boxes.find(norm(box));
    // Removing a key that is not there does not count as a write.
    if (b != m_boxes.end() && b->second.erase(key) > 0) {
        ++writeCount;
    }
}

} // namespace ledger
