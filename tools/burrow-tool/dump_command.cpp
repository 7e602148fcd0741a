// dump FILE: every frame of a box data file in file order, then the offset
// at which the box would be cut back when it opens (-1: the file is whole).

#include "command.h"
#include "keystore/frame_helper.h"
#include "registry/type_registry.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>

namespace burrow::tool {
namespace {

// Records of application types are shown by type byte and size: the tool
// knows none of their adapters. Such a record must be a frame's whole value.
struct OpaqueRecord
{
    int typeByte = 0;
    std::size_t size = 0;
};

class OpaqueRecordAdapter final : public TypeAdapter<OpaqueRecord>
{
public:
    // The reader does not tell `read` which type it is on, so there is one adapter object for each
    // type byte, and it carries the byte to be printed.
    explicit OpaqueRecordAdapter(int typeByte)
        : m_typeByte(typeByte)
    {
    }
    int typeId() const override { return m_typeByte; }
    OpaqueRecord read(BinaryReader &reader) const override
    {
        const std::size_t size = reader.availableBytes();
        // The contents are not interpreted, but the reader must still move past them.
        reader.skip(size);
        return OpaqueRecord{m_typeByte, size};
    }
    // Nothing to do: dump only reads frames, but the interface asks for the method.
    void write(BinaryWriter &, const OpaqueRecord &) const override {}

private:
    int m_typeByte;
};

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and count as control characters;
    // UTF-8 text passes through unchanged. A tab becomes \x09 and a quote becomes \".
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string describe(const BoxValue &value)
{
    switch (value.kind()) {
    case BoxValue::Kind::String:
        return quoted(value.asString());
    case BoxValue::Kind::StringList: {
        std::string out = "[";
        for (const auto &s : value.as<StringList>()) {
            // More than the opening bracket means an element is already there. This holds for
            // empty strings too, since each one adds its two quotes: after the first, `out` is [""
            // and has size 3.
            out += (out.size() > 1 ? ", " : "") + quoted(s);
        }
        return out + "]";
    }
    case BoxValue::Kind::List: {
        std::string out = "[";
        for (const auto &v : value.asList()) {
            // Lists and maps can nest, so their elements come back through this function.
            out += (out.size() > 1 ? ", " : "") + describe(v);
        }
        return out + "]";
    }
    case BoxValue::Kind::Map: {
        std::string out = "{";
        for (const auto &[k, v] : value.asMap()) {
            out += (out.size() > 1 ? ", " : "") + describe(k) + ": " + describe(v);
        }
        return out + "}";
    }
    case BoxValue::Kind::Record:
        // Records read by OpaqueRecordAdapter are shown by type and size; a record of another type
        // falls through to its own text form.
        if (const auto *opaque = value.recordIf<OpaqueRecord>()) {
            return "<record type " + std::to_string(opaque->typeByte) + ", " +
                   std::to_string(opaque->size) + " bytes>";
        }
        return value.toString();
    default:
        return value.toString();
    }
}

std::string describeKey(const Key &key)
{
    // The quotes keep the string key "7" apart from the integer key 7.
    if (const auto *s = std::get_if<std::string>(&key)) {
        return quoted(*s);
    }
    return keyToString(key);
}

// Works on the plain bytes of the file and not through the store, so it takes no lock and leaves a
// damaged tail as it is.
int runDump(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() != 1) {
        err << "usage: burrow-tool dump FILE\n";
        return 2;
    }
    std::ifstream file(args[0], std::ios::binary);
    if (!file) {
        err << "burrow-tool dump: cannot open " << args[0] << '\n';
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // buffer iterators skip no bytes, not even white space.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (file.bad()) {
        err << "burrow-tool dump: cannot read " << args[0] << '\n';
        return 1;
    }

    TypeRegistryImpl registry;
    registry.registerDefaultAdapters();
    // Type bytes 32 to 255 get 224 opaque adapters, so application records can be read as well;
    // those below 32 are left to the default adapters.
    for (int typeByte = 32; typeByte <= 255; ++typeByte) {
        registry.registerAdapter(std::make_shared<const OpaqueRecordAdapter>(typeByte), true);
    }

    // The lambda prints each frame as it is reached, so the recovery offset, known only when the
    // walk returns, comes last.
    const std::int64_t recovery = forEachFrame(bytes, registry, [&out](Frame &&frame) {
        out << "offset " << frame.offset << "  length " << frame.length << "  key "
            << describeKey(frame.key) << "  ";
        if (frame.deleted) {
            out << "deleted\n";
        } else {
            out << "value " << describe(frame.value) << '\n';
        }
    });
    out << "recovery offset " << recovery << '\n';
    return 0;
}

const CommandRegistration registration{
    {"dump", "FILE",
     "Print every frame (offset, length, key, value) and the recovery offset (-1 when the file "
     "is whole).",
     &runDump}};

} // namespace
} // namespace burrow::tool
