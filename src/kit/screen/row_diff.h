// Applies a new list of rows to a list model with row-level changes (removes,
// inserts, data changed) instead of a reset: delegates that still show the
// same row keep living, and a change of one row costs one row's work.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <functional>

namespace app {

// Rows are matched by key. A reset is used only when rows that stay changed
// their order.
template<typename Row, typename Key> class RowDiff
{
public:
    using KeyOf = std::function<Key(const Row &)>;
    using Same = std::function<bool(const Row &, const Row &)>;

    // The model must expose these to the helper (they are protected in
    // QAbstractItemModel): a small adapter the model implements.
    struct Notifier
    {
        std::function<void(int first, int last)> beginInsert, beginRemove;
        std::function<void()> endInsert, endRemove, beginReset, endReset;
        std::function<void(int row)> changed;
    };

    static void apply(QList<Row> &rows, const QList<Row> &next, const KeyOf &keyOf,
                      const Same &same, const Notifier &n)
    {
        // Nothing to match: one insert or one remove, without the key index
        // (which costs most with long lists).
        if (rows.isEmpty() || next.isEmpty()) {
            if (!rows.isEmpty()) {
                n.beginRemove(0, int(rows.size()) - 1);
                rows.clear();
                n.endRemove();
            } else if (!next.isEmpty()) {
                n.beginInsert(0, int(next.size()) - 1);
                rows = next;
                n.endInsert();
            }
            return;
        }
        QHash<Key, int> nextIndex;
        nextIndex.reserve(next.size());
        for (int i = 0; i < next.size(); ++i) {
            nextIndex.insert(keyOf(next.at(i)), i);
        }
        // Remove what is gone, in runs from the end.
        for (int i = int(rows.size()) - 1; i >= 0;) {
            if (nextIndex.contains(keyOf(rows.at(i)))) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !nextIndex.contains(keyOf(rows.at(first - 1)))) {
                --first;
            }
            n.beginRemove(first, i);
            rows.remove(first, i - first + 1);
            n.endRemove();
            i = first - 1;
        }
        // The rows left must keep their order; otherwise start over.
        int last = -1;
        for (const Row &row : std::as_const(rows)) {
            const int at = nextIndex.value(keyOf(row));
            if (at < last) {
                n.beginReset();
                rows = next;
                n.endReset();
                return;
            }
            last = at;
        }
        // Insert the new rows in runs and refresh the changed ones.
        int i = 0;
        while (i < next.size()) {
            if (i < rows.size() && keyOf(rows.at(i)) == keyOf(next.at(i))) {
                if (!same(rows.at(i), next.at(i))) {
                    rows[i] = next.at(i);
                    n.changed(i);
                }
                ++i;
                continue;
            }
            int end = i;
            const Key stay = i < rows.size() ? keyOf(rows.at(i)) : Key();
            const bool hasStay = i < rows.size();
            while (end < next.size() && !(hasStay && keyOf(next.at(end)) == stay)) {
                ++end;
            }
            n.beginInsert(i, end - 1);
            if (i == rows.size()) {
                rows.append(next.mid(i, end - i));
            } else {
                for (int k = i; k < end; ++k) {
                    rows.insert(k, next.at(k));
                }
            }
            n.endInsert();
            i = end;
        }
    }
};

} // namespace app
