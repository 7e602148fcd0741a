/*
 * Adapts a platform preference store to the LedgerPreferences interface. Callers obtain the
 * adapter through fromPlatform and see only the interface; calls pass straight to the shared
 * store, and nothing is cached here. The store keeps typed values, so value and setValue translate
 * between its typed calls and a single variant.
 */
#include "features/accounts/state/ledger_preferences.h"

#include "platform/preference_store.h"

namespace ledger {

namespace {

class PlatformPreferences final : public LedgerPreferences
{
public:
    explicit PlatformPreferences(std::shared_ptr<platform::PreferenceStore> store)
        : m_store(std::move(store))
    {
    }

    std::optional<QString> getString(const QString &key) override
    {
        return m_store->getString(key);
    }

    void setString(const QString &key, const QString &value) override
    {
        m_store->setString(key, value);
    }

    void setStringUtf8(const QString &key, const QByteArray &utf8) override
    {
        // The bytes are copied with their length, so a zero byte inside them does not cut the text
        // short.
        m_store->setStringUtf8(key, utf8.toStdString());
    }

    std::optional<PreferenceValue> value(const QString &key) override
    {
        // An absent key is answered here, which is why the reads below dereference the returned
        // optionals without testing them.
        if (!m_store->containsKey(key)) {
            return std::nullopt;
        }
        // The store is typed: ask for each type until one fits.
        try {
            return PreferenceValue(*m_store->getString(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        // A stored bool makes getString throw PreferenceTypeError; the empty handler drops it and
        // control falls through to this attempt.
        try {
            return PreferenceValue(*m_store->getBool(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        try {
            return PreferenceValue(*m_store->getInt(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        try {
            return PreferenceValue(*m_store->getDouble(key));
        } catch (const platform::PreferenceTypeError &) {
        }
        // The last type is read outside a try block, so a type error raised here reaches the
        // caller.
        return PreferenceValue(*m_store->getStringList(key));
    }

    void setValue(const QString &key, const PreferenceValue &value) override
    {
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                // The variant's active type picks the setter at compile time; a type other than
                // the four named goes to setStringList.
                if constexpr (std::is_same_v<T, QString>) {
                    m_store->setString(key, v);
                } else if constexpr (std::is_same_v<T, bool>) {
                    m_store->setBool(key, v);
                } else if constexpr (std::is_same_v<T, qint64>) {
                    m_store->setInt(key, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    m_store->setDouble(key, v);
                } else {
                    m_store->setStringList(key, v);
                }
            },
            value);
    }

    bool containsKey(const QString &key) override { return m_store->containsKey(key); }

    void clear() override { m_store->clear(); }

private:
    std::shared_ptr<platform::PreferenceStore> m_store;
};

} // namespace

std::shared_ptr<LedgerPreferences>
LedgerPreferences::fromPlatform(std::shared_ptr<platform::PreferenceStore> store)
{
    return std::make_shared<PlatformPreferences>(std::move(store));
}

} // namespace ledger
