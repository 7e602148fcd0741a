#pragma once

#include "burrow/box_value.h"
#include "burrow/type_adapter.h"

#include <array>
#include <memory>
#include <typeindex>
#include <vector>

namespace burrow {

// One registered adapter: the adapter, the type byte it is stored under and
// the type it handles.
struct ResolvedAdapter
{
    std::shared_ptr<const TypeAdapterBase> adapter;
    int typeId = 0; // the stored type byte
    std::type_index type = typeid(void);
};

class TypeRegistry
{
public:
    virtual ~TypeRegistry() = default;

    // The adapter stored under a type byte, or nullptr.
    virtual const ResolvedAdapter *findAdapterForTypeId(int typeId) const = 0;
    // The adapter for the value's type (exact type first, then the first one
    // whose type the value's type derives from), or nullptr.
    virtual const ResolvedAdapter *findAdapterForValue(const BoxValue &value) const = 0;
    // What BurrowLists read through this registry resolve against; none by
    // default (such lists then report that their box is not open).
    virtual std::shared_ptr<const BurrowListResolver> burrowListResolver() const { return {}; }
};

// An insertion-ordered set of adapters keyed by stored type byte.
class TypeRegistryImpl : public TypeRegistry
{
public:
    TypeRegistryImpl();
    ~TypeRegistryImpl() override;

    // An application adapter (internal false) must have a typeId 0..223 not
    // yet taken and is stored under typeId + 32; an internal one is stored
    // under its bare typeId. Throws BurrowError and leaves the registry
    // unchanged when refused.
    void registerAdapter(std::shared_ptr<const TypeAdapterBase> adapter, bool internal = false);

    template<class Adapter>
    requires std::derived_from<Adapter, TypeAdapterBase>
    void registerAdapter(Adapter adapter, bool internal = false)
    {
        registerAdapter(std::make_shared<const Adapter>(std::move(adapter)), internal);
    }

    // True when an application adapter is stored under typeId + 32.
    bool isAdapterRegistered(int typeId) const;

    // The three internal adapters, in this order: date-time (18), local
    // date-time (16), big integer (17).
    void registerDefaultAdapters();

    const ResolvedAdapter *findAdapterForTypeId(int typeId) const override;
    const ResolvedAdapter *findAdapterForValue(const BoxValue &value) const override;

    // Forgets every adapter (tests only).
    void resetForTesting();

private:
    std::vector<ResolvedAdapter> m_adapters; // registration order
    std::array<int, 256> m_indexByTypeByte;  // position in m_adapters, or -1
};

} // namespace burrow
