#pragma once

#include "backend/backend_manager.h"
#include "box/box_impl.h"
#include "box/box_owner.h"
#include "burrow/burrow.h"
#include "registry/type_registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace burrow {

// The store instance: the home folder, the open boxes by lower-cased name, and the adapter
// registry through which every box encodes its values.
class BurrowImpl final : public TypeRegistryImpl, public BurrowInterface, public BoxOwner
{
public:
    explicit BurrowImpl(io::FileSystem &fs = io::osFileSystem());
    ~BurrowImpl() override;

    void init(const std::filesystem::path &homePath) override;
    std::shared_ptr<Box> openBox(const std::string &name, OpenOptions options = {}) override;
    std::shared_ptr<Box> box(const std::string &name) override;
    bool isBoxOpen(const std::string &name) const override;
    void deleteBoxFromDisk(const std::string &name) override;
    void close() override;

    using BurrowInterface::registerAdapter;
    void registerAdapter(std::shared_ptr<const TypeAdapterBase> adapter) override;
    bool isAdapterRegistered(int typeId) const override;

    std::shared_ptr<const BurrowListResolver> burrowListResolver() const override;

    const TypeRegistry &boxTypeRegistry() const override { return *this; }
    void unregisterBox(const std::string &name, const BoxImpl *box) override;
    // The open box of that name, or nullptr.
    std::shared_ptr<BoxImpl> getBoxWithoutCheckInternal(const std::string &name) const;

    std::optional<std::filesystem::path> homePath() const;

    static std::string lowerCase(const std::string &name);

private:
    class Resolver;

    BackendManager &manager();

    io::FileSystem &fs_;
    // Serialises opens and deletes of boxes; held while a box reads its file, which can take
    // seconds for a large box.
    std::mutex openMutex_;
    // Guards the members below; held only for moments, so isBoxOpen() and box() never wait
    // for another box's open.
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<BoxImpl>> boxes_;
    std::optional<std::filesystem::path> home_;
    std::unique_ptr<BackendManager> manager_;
    std::shared_ptr<Resolver> resolver_;
};

} // namespace burrow
