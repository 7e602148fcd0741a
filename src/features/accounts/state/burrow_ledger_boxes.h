#pragma once

#include "features/accounts/state/ledger_boxes.h"

namespace burrow {
class BurrowInterface;
}

namespace ledger {

// The ledger's boxes on the box store. Opening a box takes its lock file, so
// a second process cannot open a box this one holds. Boxes opened here sync
// every batch to the disk.
class BurrowLedgerBoxes final : public LedgerBoxes
{
public:
    // The store must already be rooted (BurrowInterface::init or BurrowX).
    explicit BurrowLedgerBoxes(burrow::BurrowInterface &store);

    bool isBoxOpen(const QString &box) const override;
    void openBox(const QString &box) override;
    BoxRead get(const QString &box, const QString &key) const override;
    bool containsKey(const QString &box, const QString &key) const override;
    void put(const QString &box, const QString &key, const QString &text) override;
    void putBool(const QString &box, const QString &key, bool value) override;
    void putAll(const QString &box, const QList<QPair<QString, QString>> &entries) override;
    void copyValue(const QString &box, const QString &from, const QString &to) override;
    void closeBox(const QString &box) override;
    void deleteBoxFromDisk(const QString &box) override;

private:
    burrow::BurrowInterface &m_store;
};

} // namespace ledger
