/*
 * Adapts the platform's preference store to the interface the ledger works with, and gives that
 * interface fallbacks for reading a text's head and writing several texts. The adapter reaches the
 * store through one accessor, which sets it up on first use, so the first read or write can also
 * bring the cost and the errors of opening it. The fallbacks are built on the virtual single-key
 * calls, so a subclass that overrides only those still takes part in each step.
 */
#include "ledger/storage/ledger_preferences.h"

#include "ledger/util/stored_keys.h"
#include "platform/preference_store.h"

#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace ledger {

namespace {

class PlatformPreferences final : public LedgerPreferences
{
public:
    explicit PlatformPreferences(std::shared_ptr<platform::PreferenceStore> store)
        : m_store(std::move(store))
    {
    }
    explicit PlatformPreferences(std::function<std::shared_ptr<platform::PreferenceStore>()> open)
        : m_open(std::move(open))
    {
    }

    std::optional<QString> getString(const QString &key) override
    {
        return store()->getString(key);
    }

    void setString(const QString &key, const QString &value) override
    {
        store()->setString(key, value);
    }

    void setStringUtf8(const QString &key, const QByteArray &utf8) override
    {
        store()->setStringUtf8(key, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }

    BatchResult setStringsUtf8(const QList<QPair<QString, QByteArray>> &values,
                               const std::function<void()> &started) override
    {
        // The views borrow the bytes held by values, which outlives the call, so long texts are
        // not copied here.
        std::vector<std::pair<QString, std::string_view>> texts;
        texts.reserve(std::size_t(values.size()));
        for (const auto &[key, text] : values) {
            texts.emplace_back(key, std::string_view(text.constData(), std::size_t(text.size())));
        }
        BatchResult result;
        try {
            // store() is called inside the try, so a failure to open the store also ends up in
            // result.error, with stored left at 0.
            store()->setStringsUtf8(texts, started);
            result.stored = values.size();
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    }

    std::optional<PreferenceValue> value(const QString &key) override
    {
        // Rules out the absent key first, because the reads below dereference their optionals
        // unchecked.
        if (!store()->containsKey(key)) {
            return std::nullopt;
        }
        // The store is typed: ask for each type until one fits.
        try {
            return PreferenceValue(*store()->getString(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        try {
            return PreferenceValue(*store()->getBool(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        try {
            return PreferenceValue(*store()->getInt(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        try {
            return PreferenceValue(*store()->getDouble(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        // The last type left has no handler: if this does not fit either, the type error reaches
        // the caller.
        return PreferenceValue(*store()->getStringList(key));
    }

    void setValue(const QString &key, const PreferenceValue &value) override
    {
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>) {
                    store()->setString(key, v);
                } else if constexpr (std::is_same_v<T, bool>) {
                    store()->setBool(key, v);
                } else if constexpr (std::is_same_v<T, qint64>) {
                    store()->setInt(key, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    store()->setDouble(key, v);
                } else {
                    // Only QStringList is left of the variant's types; a type added to
                    // PreferenceValue would land here too.
                    store()->setStringList(key, v);
                }
            },
            value);
    }

    std::optional<std::string> stringHeadUtf8(const QString &key, std::size_t maxBytes) override
    {
        return store()->getStringHeadUtf8(key, maxBytes);
    }

    bool containsKey(const QString &key) override { return store()->containsKey(key); }

    void clear() override { store()->clear(); }

    void dropKeptTexts() override
    {
        // A store not opened yet has read nothing.
        if (m_isOpen) {
            store()->dropKeptTexts();
        }
    }

private:
    // The store, opened on first use when it was not given.
    platform::PreferenceStore *store()
    {
        // If opening throws, call_once does not count as done and the next call tries again.
        // Threads arriving meanwhile wait, so they never see a half-set m_store.
        std::call_once(m_opened, [this] {
            if (!m_store) {
                m_store = m_open();
            }
            m_store->keepThroughReplacement(storedKeys::firstLaunchMarkers());
            // Set last, so that dropKeptTexts, which reads the flag outside call_once, finds
            // m_store ready once it sees true.
            m_isOpen = true;
        });
        return m_store.get();
    }

    std::function<std::shared_ptr<platform::PreferenceStore>()> m_open;
    std::once_flag m_opened;
    std::atomic<bool> m_isOpen = false;
    std::shared_ptr<platform::PreferenceStore> m_store;
};

} // namespace

std::optional<std::string> LedgerPreferences::stringHeadUtf8(const QString &key,
                                                             std::size_t maxBytes)
{
    const std::optional<QString> text = getString(key);
    if (!text) {
        return std::nullopt;
    }
    std::string utf8 = text->toStdString();
    if (utf8.size() > maxBytes) {
        // The cut counts bytes, not characters: with maxBytes 1, a two-byte "é" leaves half a
        // character, so the result need not be valid UTF-8.
        utf8.resize(maxBytes);
    }
    return utf8;
}

LedgerPreferences::BatchResult
LedgerPreferences::setStringsUtf8(const QList<QPair<QString, QByteArray>> &values,
                                  const std::function<void()> &started)
{
    BatchResult result;
    try {
        for (const auto &[key, text] : values) {
            setStringUtf8(key, text);
            ++result.stored;
            // The count goes up before started runs, so a throw from started still reports the
            // first text as stored. With three texts where the second fails, stored is 1 and error
            // is set; an empty list never runs started.
            if (result.stored == 1 && started) {
                started();
            }
        }
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

std::shared_ptr<LedgerPreferences>
LedgerPreferences::fromPlatform(std::shared_ptr<platform::PreferenceStore> store)
{
    return std::make_shared<PlatformPreferences>(std::move(store));
}

std::shared_ptr<LedgerPreferences>
LedgerPreferences::fromPlatform(std::function<std::shared_ptr<platform::PreferenceStore>()> open)
{
    // Nothing is opened here; an empty open shows only at first use, as std::bad_function_call.
    return std::make_shared<PlatformPreferences>(std::move(open));
}

} // namespace ledger
