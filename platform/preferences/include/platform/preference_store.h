// The app's preference store: typed values (text, boolean, integer, double,
// list of texts) under text keys, kept in one JSON file in the app-support
// folder and rewritten whole (atomically) on every write.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Reading a value as a type other than the one stored.
class PreferenceTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A write that could not be stored (the file could not be replaced).
class PreferenceWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A long value left in the file could not be read back: the file was cut
// short or changed in place by another program.
class PreferenceReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Safe to use from several threads: writes are serialised, and a read
// waits only for the in-memory change of a write, never for its encoding,
// file write or sync.
class PreferenceStore
{
public:
    // The store of this process, re-read from its file on every call, so a
    // value written by another process is seen. Between processes the last
    // writer wins.
    static std::shared_ptr<PreferenceStore> instance();
    // A store on an explicit file (tests, tools).
    static std::shared_ptr<PreferenceStore> openFile(const QString &path);
    // The file instance() uses: <app-support folder>/preferences.json.
    static QString defaultFilePath();

    // Absent keys read as std::nullopt; a value of another type throws PreferenceTypeError.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    // The first bytes (at most maxBytes) of a text's UTF-8 form; a long text
    // left in the file is not read whole for it. Absent keys read as
    // std::nullopt.
    std::optional<std::string> getStringHeadUtf8(const QString &key, std::size_t maxBytes) const;
    // Long texts are read from the file when asked for, not held in memory.
    // Those the store's first read of its file found are held until the
    // first read of each takes it, so that an owner reading them at its start
    // reads the file once; it lets go of those it did not read here.
    void dropKeptTexts();
    // The bytes this store has read from its files.
    [[nodiscard]] std::uint64_t bytesReadForTesting() const;
    bool containsKey(const QString &key) const;
    QStringList keys() const;

    // Each write replaces the file; a failure throws PreferenceWriteError and
    // leaves both the file and this object as they were.
    void setString(const QString &key, const QString &value);
    // The same as setString for a value already in UTF-8 (which it must be),
    // without a round trip through QString.
    void setStringUtf8(const QString &key, std::string_view value);
    // Several texts (UTF-8) in one replacement of the file: all of them are
    // stored, or, when it throws, none. started, when given, runs once the
    // write is under way (the file locked and checked, its replacement open)
    // and before its bytes go out; a throw from it abandons the write.
    void setStringsUtf8(const std::vector<std::pair<QString, std::string_view>> &values,
                        const std::function<void()> &started = {});
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    void clear();
    // Re-reads the file.
    void reload();
    // This store met a file it could not read (and moved it aside, or left
    // it where it was when it could not be moved): the values it holds are
    // not what the file held. Stays true for the life of the store.
    bool foundUnreadableFile() const;
    // Whether a file that could not be read was ever moved aside beside this
    // store's file (as <file>.damaged-<time>), by this store or by another
    // process: the folder has held this store's values before.
    [[nodiscard]] bool hasSetAsideFiles() const;

    // Keys whose values a replacement of the file does not take away. When
    // the file turns out replaced from outside (by a copy, by `{}`, or
    // removed) and the new one lacks such a key, the store keeps the value
    // it held, and its next write stores it again; a value the new file
    // holds is taken as usual. For the few keys whose loss would make the
    // owner take an old home for a new one. (A file that cannot be read is
    // moved aside and every value the store held stays, whatever is named
    // here.)
    void keepThroughReplacement(const QStringList &keys);

    ~PreferenceStore();

private:
    explicit PreferenceStore(QString path);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
