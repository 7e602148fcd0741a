// put, get and keys: one box of a folder, opened through the store as the app opens it
// (lock, recovery of a damaged tail, compaction after writes).

#include "burrow_impl.h"
#include "command.h"
#include "store_access.h"

#include <ostream>

namespace burrow::tool {
namespace {

// Writes, reads and lists the keys of one box, each command opening the folder and then the box
// through its own store object. `put` and `get` both turn the key argument into a key with
// parseKey, so what one stores the other finds under the same text. Wrong usage returns 2 before
// the store is opened.
int runPut(const std::vector<std::string> &given, std::ostream &out, std::ostream &err)
{
    std::vector<std::string> args = given;
    // The flag goes before the count, wherever it stands. `put DIR BOX KEY --sync` therefore has
    // three arguments left and gives the usage line; it does not store "--sync".
    const bool sync = takeSyncFlag(args);
    if (args.size() != 4) {
        err << "usage: burrow-tool put DIR BOX KEY VALUE [--sync]\n";
        return 2;
    }
    BurrowImpl store;
    store.init(args[0]);
    auto box = store.openBox(args[1], {.syncEachBatch = sync});
    // Only the key is converted: 12 becomes an integer key and 012 a string key, while the value
    // 12 stays text.
    box->put(parseKey(args[2]), BoxValue(args[3]));
    box->close();
    out.flush();
    return 0;
}

int runGet(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() != 3) {
        err << "usage: burrow-tool get DIR BOX KEY\n";
        return 2;
    }
    BurrowImpl store;
    store.init(args[0]);
    auto box = store.openBox(args[1]);
    const Key key = parseKey(args[2]);
    // Asked first, so that an absent key is reported with exit code 1 and not printed as a null
    // value.
    if (!box->containsKey(key)) {
        err << "burrow-tool get: no key " << keyToString(key) << '\n';
        return 1;
    }
    const BoxValue value = box->get(key);
    // Text is printed as it was stored; other kinds use their text form.
    out << (value.kind() == BoxValue::Kind::String ? value.asString() : value.toString()) << '\n';
    return 0;
}

int runKeys(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() != 2) {
        err << "usage: burrow-tool keys DIR BOX\n";
        return 2;
    }
    BurrowImpl store;
    store.init(args[0]);
    auto box = store.openBox(args[1]);
    // An empty box prints nothing and still returns 0.
    for (const Key &key : box->keys()) {
        out << keyToString(key) << '\n';
    }
    return 0;
}

const CommandRegistration put{
    {"put", "DIR BOX KEY VALUE [--sync]",
     "Store the text VALUE under KEY (digits make an integer key); --sync flushes it to the "
     "disk.",
     &runPut}};
const CommandRegistration get{
    {"get", "DIR BOX KEY", "Print the value under KEY; fails when the key is absent.", &runGet}};
const CommandRegistration keys{
    {"keys", "DIR BOX", "Print the keys of the box in key order, one a line.", &runKeys}};

} // namespace
} // namespace burrow::tool
