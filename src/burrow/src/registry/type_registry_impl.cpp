/*
 * Stores type adapters in registration order and finds them by stored type byte or by a value's
 * type. A 256-slot index maps each byte to a position in the adapter list, so lookup by byte is
 * direct, while lookup by value scans the list. Registration has to keep list and index in step.
 * Lookups return pointers into the list, so a result must not be held across a later registration
 * or reset.
 */
#include "adapters/internal_adapters.h"
#include "burrow/burrow_error.h"
#include "burrow/diagnostics.h"
#include "registry/type_registry.h"

namespace burrow {
namespace {

constexpr const char *kDynamicAdapterWarning =
    "Registering type adapters for dynamic type is must be avoided, otherwise all the write "
    "requests to Burrow will be handled by given adapter. Please explicitly provide adapter type "
    "on registerAdapter method to avoid this kind of issues. For example if you want to register "
    "MyTypeAdapter for MyType class you can call like this: "
    "registerAdapter<MyType>(MyTypeAdapter())";

// A Record carries its type at run time; for the other alternatives the C++ type held in the
// variant is the answer.
std::type_index valueType(const BoxValue &value)
{
    return std::visit(
        [](const auto &v) -> std::type_index {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Record>) {
                return v.type;
            } else {
                return typeid(T);
            }
        },
        value.storage());
}

// The one subtype relation among the value kinds: a local date-time is a
// date-time. Every type derives from the dynamic value type.
bool derivesFrom(std::type_index type, std::type_index base)
{
    // An adapter for BoxValue therefore matches any value, though findAdapterForValue still
    // prefers an exact match.
    if (base == typeid(BoxValue)) {
        return true;
    }
    return type == typeid(DateTimeWithoutTZ) && base == typeid(DateTime);
}

} // namespace

TypeRegistryImpl::TypeRegistryImpl()
{
    // -1 marks a free byte; 0 would already mean the first position in m_adapters.
    m_indexByTypeByte.fill(-1);
}

TypeRegistryImpl::~TypeRegistryImpl() = default;

void TypeRegistryImpl::registerAdapter(std::shared_ptr<const TypeAdapterBase> adapter,
                                       bool internal)
{
    if (!adapter) {
        throw BurrowError("Cannot register a null TypeAdapter.");
    }
    // This only warns; the registration still goes ahead.
    if (adapter->handledType() == typeid(BoxValue)) {
        diagnose(kDynamicAdapterWarning);
    }
    const int typeId = adapter->typeId();
    int typeByte;
    if (internal) {
        if (typeId < 0 || typeId > 255) {
            throw BurrowError("TypeId " + std::to_string(typeId) + " not allowed.");
        }
        typeByte = typeId;
    } else {
        if (typeId < 0 || typeId > 223) {
            throw BurrowError("TypeId " + std::to_string(typeId) + " not allowed.");
        }
        // The shift maps 0..223 onto bytes 32..255, so an application adapter can't land on bytes
        // 0..31: typeId 0 is stored as 32 and 223 as 255.
        typeByte = typeId + 32;
        if (m_indexByTypeByte[typeByte] >= 0) {
            throw BurrowError("There is already a TypeAdapter for typeId " +
                              std::to_string(typeId) + ".");
        }
    }
    ResolvedAdapter resolved{adapter, typeByte, adapter->handledType()};
    // Only an internal adapter gets here with a taken byte, as the application branch has thrown
    // by then. Replacing in place keeps the position, so registering the defaults twice doesn't
    // grow the list.
    if (const int existing = m_indexByTypeByte[typeByte]; existing >= 0) {
        m_adapters[existing] = std::move(resolved);
        return;
    }
    // The size before the append is the position the new element will get.
    m_indexByTypeByte[typeByte] = static_cast<int>(m_adapters.size());
    m_adapters.push_back(std::move(resolved));
}

bool TypeRegistryImpl::isAdapterRegistered(int typeId) const
{
    return typeId >= 0 && typeId <= 223 && m_indexByTypeByte[typeId + 32] >= 0;
}

void TypeRegistryImpl::registerDefaultAdapters()
{
    registerAdapter(std::make_shared<const DateTimeWithTimezoneAdapter>(), true);
    registerAdapter(std::make_shared<const DateTimeAdapter>(), true);
    registerAdapter(std::make_shared<const BigIntAdapter>(), true);
}

const ResolvedAdapter *TypeRegistryImpl::findAdapterForTypeId(int typeId) const
{
    if (typeId < 0 || typeId > 255) {
        return nullptr;
    }
    const int index = m_indexByTypeByte[typeId];
    return index >= 0 ? &m_adapters[index] : nullptr;
}

const ResolvedAdapter *TypeRegistryImpl::findAdapterForValue(const BoxValue &value) const
{
    const std::type_index type = valueType(value);
    const ResolvedAdapter *derived = nullptr;
    for (const auto &resolved : m_adapters) {
        if (resolved.type == type) {
            return &resolved;
        }
        // The scan goes on after a derived match because an exact one may follow: with a DateTime
        // adapter first and a DateTimeWithoutTZ adapter second, a DateTimeWithoutTZ value gets the
        // second.
        if (derived == nullptr && derivesFrom(type, resolved.type)) {
            derived = &resolved;
        }
    }
    return derived;
}

void TypeRegistryImpl::resetForTesting()
{
    m_adapters.clear();
    m_indexByTypeByte.fill(-1);
}

} // namespace burrow
