#include "burrow/keystore.h"

#include <algorithm>

namespace burrow {

std::size_t ChangeNotifier::subscribe(Callback callback)
{
    if (m_closed) {
        return 0;
    }
    const std::size_t id = m_nextId++;
    m_callbacks.emplace_back(id, std::move(callback));
    return id;
}

void ChangeNotifier::unsubscribe(std::size_t id)
{
    std::erase_if(m_callbacks, [id](const auto &entry) { return entry.first == id; });
}

void ChangeNotifier::notify(const BoxEvent &event) const
{
    if (m_closed) {
        return;
    }
    // A copy, so a callback may unsubscribe while being called.
    const auto callbacks = m_callbacks;
    for (const auto &[id, callback] : callbacks) {
        callback(event);
    }
}

void ChangeNotifier::close()
{
    m_closed = true;
    m_callbacks.clear();
}

bool KeyTransaction::addsKey(const Key &key) const
{
    return std::find(added.begin(), added.end(), key) != added.end();
}

void Keystore::publish(const Key &key, const Frame *frame)
{
    if (frame == nullptr || frame->deleted) {
        m_notifier.notify(BoxEvent{key, BoxValue(), true});
    } else {
        m_notifier.notify(BoxEvent{key, frame->value, false});
    }
}

std::optional<Frame> Keystore::insert(Frame frame, bool notify)
{
    std::optional<Frame> previous;
    const bool deleted = frame.deleted;
    const Key key = frame.key;
    if (deleted) {
        previous = m_index.remove(key);
    } else {
        previous = m_index.insert(key, std::move(frame));
    }
    if (previous) {
        ++m_deletedEntries;
    }
    if (notify && (!deleted || previous)) {
        publish(key, deleted ? nullptr : m_index.get(key));
    }
    return previous;
}

bool Keystore::beginTransaction(std::vector<Frame> frames)
{
    KeyTransaction transaction;
    for (Frame &frame : frames) {
        const Key key = frame.key;
        // Only the first touch of a key in the batch tells what it held
        // before the batch; a later one would record the batch's own frame.
        const bool touched = transaction.addsKey(key) || transaction.previous.contains(key);
        if (!frame.deleted && !transaction.addsKey(key)) {
            transaction.added.push_back(key);
        }
        std::optional<Frame> previous = insert(std::move(frame), true);
        if (previous && !touched) {
            transaction.previous.emplace(key, std::move(*previous));
        }
    }
    if (transaction.added.empty() && transaction.previous.empty()) {
        return false;
    }
    m_transactions.push_back(std::move(transaction));
    return true;
}

void Keystore::commitTransaction()
{
    if (!m_transactions.empty()) {
        m_transactions.pop_front();
    }
}

void Keystore::cancelTransaction()
{
    if (m_transactions.empty()) {
        return;
    }
    KeyTransaction canceled = std::move(m_transactions.front());
    m_transactions.pop_front();

    // Restore what the batch replaced or removed, unless a later pending
    // batch touched the key: that one then restores it if it fails too.
    for (auto &[key, frame] : canceled.previous) {
        bool handedOn = false;
        for (KeyTransaction &later : m_transactions) {
            if (auto it = later.previous.find(key); it != later.previous.end()) {
                it->second = frame;
                handedOn = true;
                break;
            }
            if (later.addsKey(key)) {
                later.previous.insert_or_assign(key, frame);
                handedOn = true;
                break;
            }
        }
        if (!handedOn) {
            m_index.insert(key, frame);
            publish(key, &frame);
        }
    }

    // Remove keys the batch created, unless a later pending batch gave them
    // a value of its own.
    for (const Key &key : canceled.added) {
        const bool existedBefore = canceled.previous.contains(key);
        bool laterTouches = false;
        for (KeyTransaction &later : m_transactions) {
            if (auto it = later.previous.find(key); it != later.previous.end()) {
                // Its previous frame was this batch's frame, which never
                // reached the file.
                if (!existedBefore) {
                    later.previous.erase(it);
                }
                laterTouches = true;
                break;
            }
            if (later.addsKey(key)) {
                laterTouches = true;
                break;
            }
        }
        if (!laterTouches && !existedBefore) {
            if (m_index.remove(key)) {
                publish(key, nullptr);
            }
        }
    }
}

} // namespace burrow
