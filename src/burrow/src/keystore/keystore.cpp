#include "keystore/keystore.h"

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

void Keystore::publish(const Key &key, const Frame *frame)
{
    if (!m_notifier.hasListeners()) {
        return; // no event to build: a value can be megabytes
    }
    if (frame == nullptr || frame->deleted) {
        m_notifier.notify(BoxEvent{key, BoxValue(), true});
    } else {
        m_notifier.notify(BoxEvent{key, frame->value, false});
    }
}

std::optional<Frame> Keystore::indexInsert(Key key, Frame frame)
{
    m_liveBytes += frame.length;
    std::optional<Frame> previous = m_index.insert(std::move(key), std::move(frame));
    if (previous) {
        m_liveBytes -= previous->length;
    }
    return previous;
}

std::optional<Frame> Keystore::indexRemove(const Key &key)
{
    std::optional<Frame> removed = m_index.remove(key);
    if (removed) {
        m_liveBytes -= removed->length;
    }
    return removed;
}

std::optional<Frame> Keystore::insert(Frame frame, bool notify)
{
    if (frame.deleted) {
        std::optional<Frame> previous = indexRemove(frame.key);
        if (previous) {
            ++m_deletedEntries;
            if (notify) {
                publish(frame.key, nullptr);
            }
        }
        return previous;
    }
    // The event is built before the frame moves into the index, and only when someone listens.
    std::optional<BoxEvent> event;
    if (notify && m_notifier.hasListeners()) {
        event = BoxEvent{frame.key, frame.value, false};
    }
    Key key = frame.key;
    std::optional<Frame> previous = indexInsert(std::move(key), std::move(frame));
    if (previous) {
        ++m_deletedEntries;
    }
    if (event) {
        m_notifier.notify(*event);
    }
    return previous;
}

void Keystore::leaveLongTextOnDisk(const Key &key, std::size_t minBytes)
{
    // The index owns its frames; only the copy of the value goes.
    auto *frame = const_cast<Frame *>(m_index.get(key));
    if (frame == nullptr || frame->deleted || frame->onDisk || frame->offset < 0 ||
        frame->value.kind() != BoxValue::Kind::String ||
        frame->value.as<std::string>().size() < minBytes) {
        return;
    }
    frame->value = BoxValue();
    frame->onDisk = true;
}

std::optional<BoxValue> Keystore::takeKeptText(const Key &key)
{
    // The index owns its frames; only the kept copy of the value goes.
    auto *frame = const_cast<Frame *>(m_index.get(key));
    if (frame == nullptr || !frame->onDisk || frame->value.isNull()) {
        return std::nullopt;
    }
    std::optional<BoxValue> kept(std::move(frame->value));
    frame->value = BoxValue();
    return kept;
}

void Keystore::dropKeptTexts()
{
    for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        auto &frame = const_cast<Frame &>(it.value());
        if (frame.onDisk && !frame.value.isNull()) {
            frame.value = BoxValue();
        }
    }
}

bool Keystore::beginTransaction(std::vector<Frame> frames)
{
    KeyTransaction transaction;
    bool changed = false;
    for (Frame &frame : frames) {
        const Key key = frame.key;
        const bool deletion = frame.deleted;
        std::optional<Frame> previous = insert(std::move(frame), true);
        changed = changed || !deletion || previous.has_value();
        // Only the first touch of a key tells what it held before the batch;
        // a later one would see the batch's own frame.
        if (!transaction.prior.contains(key)) {
            transaction.prior.emplace(key, std::move(previous));
        }
    }
    if (!changed) {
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

// The oldest batch never reached the file. For each key it touched: when a
// later pending batch touched the key too, that batch's notion of "before"
// becomes this batch's (so it restores the right state if it fails as well)
// and the index keeps the later batch's frame; otherwise the index goes back
// to what the key held before this batch, which is what the file holds.
void Keystore::cancelTransaction()
{
    if (m_transactions.empty()) {
        return;
    }
    KeyTransaction canceled = std::move(m_transactions.front());
    m_transactions.pop_front();

    for (auto &[key, before] : canceled.prior) {
        bool handedOn = false;
        for (KeyTransaction &later : m_transactions) {
            if (auto it = later.prior.find(key); it != later.prior.end()) {
                it->second = before;
                handedOn = true;
                break;
            }
        }
        if (handedOn) {
            continue;
        }
        if (before) {
            indexInsert(key, *before);
            publish(key, &*before);
        } else if (indexRemove(key)) {
            publish(key, nullptr);
        }
    }
}

} // namespace burrow
