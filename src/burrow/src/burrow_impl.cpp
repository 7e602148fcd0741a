/*
 * Keeps the open boxes in a map by lower-cased name, so a second open of a name returns the same
 * object. Opens and deletes run under openMutex_, which is taken before mutex_ wherever both are
 * needed; mutex_ guards the map and the home folder. A box that closes calls back into
 * unregisterBox, which locks mutex_, so boxes are closed and deleted without that lock held.
 * Lookups of listed keys go through a shared resolver that may outlive the store.
 */
#include "burrow_impl.h"

#include "burrow/burrow_error.h"

#include <atomic>

namespace burrow {

// Turns a box name and keys into values for holders that keep no pointer to the store. No value at
// all means the store is gone or the box is not open, which differs from an empty vector: the box
// is open but has none of the keys.
class BurrowImpl::Resolver final : public BurrowListResolver
{
public:
    explicit Resolver(BurrowImpl *owner)
        : owner(owner)
    {
    }

    std::optional<std::vector<BoxValue>> resolve(std::string_view boxName,
                                                 const std::vector<Key> &keys) const override
    {
        BurrowImpl *store = owner.load();
        if (!store) {
            return std::nullopt;
        }
        auto box = store->getBoxWithoutCheckInternal(lowerCase(std::string(boxName)));
        if (!box) {
            return std::nullopt;
        }
        std::vector<BoxValue> values;
        // Absent keys are skipped, so the result can be shorter than keys: with 1, 2 and 3 asked
        // for and 2 absent, it holds the values of 1 and 3, in that order.
        for (const Key &key : keys) {
            if (box->containsKey(key)) {
                values.push_back(box->get(key));
            }
        }
        return values;
    }

    std::atomic<BurrowImpl *> owner;
};

BurrowImpl::BurrowImpl(io::FileSystem &fs)
    : fs_(fs)
    , resolver_(std::make_shared<Resolver>(this))
{
    registerDefaultAdapters();
}

BurrowImpl::~BurrowImpl()
{
    // Others may still share the resolver, so it must stop pointing here first.
    resolver_->owner = nullptr;
    std::map<std::string, std::shared_ptr<BoxImpl>> boxes;
    {
        std::lock_guard lock(mutex_);
        boxes.swap(boxes_);
    }
    for (auto &[name, box] : boxes) {
        // Detached before closing, so close() finds no owner and does not call unregisterBox on a
        // store being destroyed.
        box->detachFromOwner();
        box->close();
    }
}

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as
// they are. Names that differ just in ASCII case therefore mean one box.
std::string BurrowImpl::lowerCase(const std::string &name)
{
    std::string lower = name;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

BackendManager &BurrowImpl::manager()
{
    // Called with openMutex_ held.
    if (!manager_) {
        // Reached when a box is opened or deleted without an earlier init().
        manager_ = BackendManager::select(fs_);
    }
    return *manager_;
}

void BurrowImpl::init(const std::filesystem::path &homePath)
{
    // openMutex_ too, because manager() hands out a reference that an open in progress may still
    // be using when the manager is replaced.
    std::lock_guard opening(openMutex_);
    std::lock_guard lock(mutex_);
    home_ = homePath;
    manager_ = BackendManager::select(fs_);
}

std::optional<std::filesystem::path> BurrowImpl::homePath() const
{
    std::lock_guard lock(mutex_);
    return home_;
}

std::shared_ptr<Box> BurrowImpl::openBox(const std::string &name, OpenOptions options)
{
    const std::string lower = lowerCase(name);
    // Opens are serialised: a second open of a name waits for the first and gets its box. The
    // box is listed only once it has read its file: until then isBoxOpen() answers false and
    // box() throws, without waiting.
    std::lock_guard opening(openMutex_);
    std::optional<std::filesystem::path> home;
    {
        std::lock_guard lock(mutex_);
        if (auto it = boxes_.find(lower); it != boxes_.end()) {
            // A repeated open can turn syncing on but never off, and its keepLongTextsUntilRead
            // has no effect on the box already open.
            if (options.syncEachBatch) {
                it->second->setSyncEachBatch(true);
            }
            return it->second;
        }
        home = home_;
    }
    auto backend = manager().open(
        lower, home, BackendOptions{options.syncEachBatch, options.keepLongTextsUntilRead});
    auto box =
        std::make_shared<BoxImpl>(lower, *this, defaultCompactionStrategy, std::move(backend));
    // On failure the half-opened box goes away here, releasing its lock and files.
    box->initialize();
    std::lock_guard lock(mutex_);
    boxes_.emplace(lower, box);
    return box;
}

std::shared_ptr<Box> BurrowImpl::box(const std::string &name)
{
    auto found = getBoxWithoutCheckInternal(lowerCase(name));
    if (!found) {
        throw BurrowError("Box not found. Did you forget to call Burrow.openBox()?");
    }
    return found;
}

bool BurrowImpl::isBoxOpen(const std::string &name) const
{
    return getBoxWithoutCheckInternal(lowerCase(name)) != nullptr;
}

std::shared_ptr<BoxImpl> BurrowImpl::getBoxWithoutCheckInternal(const std::string &name) const
{
    std::lock_guard lock(mutex_);
    const auto it = boxes_.find(name);
    return it == boxes_.end() ? nullptr : it->second;
}

void BurrowImpl::deleteBoxFromDisk(const std::string &name)
{
    const std::string lower = lowerCase(name);
    std::lock_guard opening(openMutex_);
    if (auto open = getBoxWithoutCheckInternal(lower)) {
        // The box removes itself from the map through unregisterBox, which needs mutex_; the
        // lookup above has already released it.
        open->deleteFromDisk();
        return;
    }
    manager().deleteBox(lower, homePath());
}

void BurrowImpl::close()
{
    std::map<std::string, std::shared_ptr<BoxImpl>> boxes;
    {
        std::lock_guard lock(mutex_);
        // A copy, since each close erases its entry from boxes_ while this loop runs.
        boxes = boxes_;
    }
    for (auto &[name, box] : boxes) {
        box->close();
    }
}

void BurrowImpl::unregisterBox(const std::string &name, const BoxImpl *box)
{
    std::lock_guard lock(mutex_);
    const auto it = boxes_.find(name);
    // Compares the object as well as the name, so a different box listed under that name stays.
    if (it != boxes_.end() && it->second.get() == box) {
        boxes_.erase(it);
    }
}

void BurrowImpl::registerAdapter(std::shared_ptr<const TypeAdapterBase> adapter)
{
    TypeRegistryImpl::registerAdapter(std::move(adapter), false);
}

bool BurrowImpl::isAdapterRegistered(int typeId) const
{
    return TypeRegistryImpl::isAdapterRegistered(typeId);
}

std::shared_ptr<const BurrowListResolver> BurrowImpl::burrowListResolver() const
{
    return resolver_;
}

BurrowInterface &Burrow()
{
    // Built on the first call; its destructor closes the boxes still open at program exit.
    static BurrowImpl instance;
    return instance;
}

} // namespace burrow
