#pragma once

#include <string>

namespace burrow {

class BoxImpl;
class TypeRegistry;

// What a box asks of the store that opened it: the adapters its values are read and written
// with, and to be forgotten or deleted under its name. The store implements it; a box holds it
// only until the store goes away (BoxImpl::detachFromOwner).
class BoxOwner
{
public:
    // The registry the box's file is read with.
    virtual const TypeRegistry &boxTypeRegistry() const = 0;
    // Forgets the box under its name (called by a box that closes).
    virtual void unregisterBox(const std::string &name, const BoxImpl *box) = 0;
    // Deletes the box's files the way the store deletes a box that is not open.
    virtual void deleteBoxFromDisk(const std::string &name) = 0;

protected:
    ~BoxOwner() = default;
};

} // namespace burrow
