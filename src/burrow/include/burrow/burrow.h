#pragma once

// The box store: named, persistent maps from keys (integers or strings) to values, one
// append-only file per box in the store's home folder.
//
// Everything here is synchronous: local file I/O is fast, and a write returns only when its
// bytes are in the box's file (and on the disk too with OpenOptions::syncEachBatch). Errors
// are exceptions: BurrowError for the store's own checks, io::FileError for the operating
// system's file errors, and the encoding errors of the value layer.

#include "burrow/box_value.h"
#include "burrow/key.h"
#include "burrow/type_adapter.h"

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace burrow {

struct OpenOptions
{
    // Flush every batch to the disk (fdatasync / FlushFileBuffers) before the write returns, so
    // that a power cut loses no acknowledged write. Off by default: without it a write survives
    // a crash of the process but not necessarily one of the machine.
    bool syncEachBatch = false;
    // Keep the long texts the open reads from the file (which a box otherwise leaves there and
    // reads again when asked for) in memory until the first get() of each, which takes it, or
    // until Box::dropKeptTexts(): a value read once after the open is not read from the file a
    // second time. For a box whose long values are read soon after it opens.
    bool keepLongTextsUntilRead = false;
};

// One open box. Reads are answered from memory; writes go to the file before they return.
// Any thread may use a box: writes run one at a time, and reads never wait for a write's file
// work (they see a batch once it is in the file).
// A box object stays valid after close(); every operation on it but close() and
// deleteFromDisk() then throws BurrowError "Box has already been closed.".
class Box
{
public:
    virtual ~Box() = default;

    // The lower-cased name.
    virtual const std::string &name() const = 0;
    virtual bool isOpen() const = 0;
    virtual bool lazy() const { return false; }

    // The key's value; null when the key is absent (a stored null is returned as null too).
    virtual BoxValue get(const Key &key) const = 0;
    // The key's value, or defaultValue when the key is absent. A stored null is returned as
    // null, not as the default.
    virtual BoxValue get(const Key &key, const BoxValue &defaultValue) const = 0;
    virtual bool containsKey(const Key &key) const = 0;
    // The keys in key order: integers first (numerically), then strings.
    virtual std::vector<Key> keys() const = 0;
    virtual std::size_t length() const = 0;

    virtual void put(const Key &key, const BoxValue &value) = 0;
    // As above, taking the value over instead of copying it (a text can be megabytes).
    virtual void put(const Key &key, BoxValue &&value) = 0;
    // Stores every entry as one batch: all of them reach the file in one write, or none does.
    // When a key appears twice, the later value wins.
    virtual void putAll(const std::vector<std::pair<Key, BoxValue>> &entries) = 0;
    // As above, taking the values over instead of copying them.
    virtual void putAll(std::vector<std::pair<Key, BoxValue>> &&entries) = 0;
    // Removes the key (writes a deletion record); an absent key writes nothing.
    virtual void deleteKey(const Key &key) = 0;
    virtual void deleteAll(const std::vector<Key> &keys) = 0;

    // Rewrites the box's file without superseded records. Boxes do this by themselves after
    // writes when enough garbage has built up.
    virtual void compact() = 0;
    // Closes the box and releases its lock. A second close does nothing.
    virtual void close() = 0;
    // Closes the box and deletes its files.
    virtual void deleteFromDisk() = 0;
    // Lets go of the long texts kept from the open (OpenOptions::keepLongTextsUntilRead) that no
    // read has taken: they are read from the file when asked for from now on.
    virtual void dropKeptTexts() {}
};

// The store: the home folder, the open boxes and the registered type adapters. One per
// process, reached through Burrow(); tests may make their own.
class BurrowInterface
{
public:
    virtual ~BurrowInterface() = default;

    // Sets the folder that holds the box files. Boxes opened later live there.
    virtual void init(const std::filesystem::path &homePath) = 0;

    // The open box of that name (case-insensitive), opening it first when needed. Throws when
    // the box's file cannot be read or the box is open in another process (FileError with
    // isLockHeld()). Asking for syncEachBatch on a box that is already open turns it on for
    // that box; it is never turned off while the box stays open. keepLongTextsUntilRead counts
    // only for the open that reads the file.
    virtual std::shared_ptr<Box> openBox(const std::string &name, OpenOptions options = {}) = 0;
    // The box of that name, which must be open: BurrowError
    // "Box not found. Did you forget to call Burrow.openBox()?" otherwise.
    virtual std::shared_ptr<Box> box(const std::string &name) = 0;
    virtual bool isBoxOpen(const std::string &name) const = 0;
    // Deletes the box's files, closing it first when it is open here. When another process
    // has the box open, throws and deletes nothing.
    virtual void deleteBoxFromDisk(const std::string &name) = 0;
    // Closes every open box.
    virtual void close() = 0;

    // Registers a record adapter under its type id (0..223), stored as type byte typeId + 32.
    // Throws BurrowError for an id outside 0..223 or one already taken.
    virtual void registerAdapter(std::shared_ptr<const TypeAdapterBase> adapter) = 0;

    template<class Adapter>
    requires std::derived_from<Adapter, TypeAdapterBase>
    void registerAdapter(Adapter adapter)
    {
        registerAdapter(std::make_shared<const Adapter>(std::move(adapter)));
    }

    virtual bool isAdapterRegistered(int typeId) const = 0;
};

// The process-wide store instance, made on first use.
BurrowInterface &Burrow();

} // namespace burrow
