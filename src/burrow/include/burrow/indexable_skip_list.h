/*
 * Keeps entries sorted in linked nodes of random height, so that a search skips over runs of
 * entries on the upper levels and finishes on level 0, which links every node. Insertion and
 * removal first look the key up and, when links must change, descend again from the head to relink
 * the levels the node occupies. The head array and the link vectors of the nodes are walked alike,
 * as arrays of forward links, so the first position needs no special case. The list owns its nodes
 * and does no locking.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace burrow {

// An ordered map over a skip list of at most 12 levels. Search, insertion and
// deletion take expected logarithmic time; iteration walks level 0.
// Compare(a, b) returns a negative number, 0 or a positive number.
template<class K, class V, class Compare> class IndexableSkipList
{
    struct Node
    {
        K key;
        V value;
        std::vector<Node *> next; // one link per level of the node
    };

public:
    static constexpr int kMaxHeight = 12;

    explicit IndexableSkipList(Compare compare = Compare{})
        : m_compare(std::move(compare))
        , m_random(std::random_device{}())
    {
        // The head starts with null links on all 12 levels, so a level that comes into use later
        // is already a valid empty chain.
        m_head.fill(nullptr);
    }
    ~IndexableSkipList() { clear(); }
    // Nodes are held by raw pointer and deleted in clear(), so a copied list would delete them
    // twice.
    IndexableSkipList(const IndexableSkipList &) = delete;
    IndexableSkipList &operator=(const IndexableSkipList &) = delete;

    std::size_t length() const { return m_length; }
    int height() const { return m_height; }

    // The value of key, or nullptr.
    const V *get(const K &key) const
    {
        // The returned pointer refers into the node: it stays valid until that entry is removed or
        // the list is cleared, and shows a value later inserted under the same key.
        const Node *n = findNode(key);
        return n ? &n->value : nullptr;
    }

    // Puts key -> value; returns the value it replaced, if any.
    std::optional<V> insert(const K &key, V value)
    {
        // A key already present keeps its node, its stored key and its links; only the value
        // changes, and the length stays the same.
        if (Node *existing = findNode(key)) {
            std::optional<V> previous(std::move(existing->value));
            existing->value = std::move(value);
            return previous;
        }
        int level = 0;
        // Each further level has a chance of one half: half the nodes stay on level 0, a quarter
        // reach level 1, and so on up to level 11.
        while (level < kMaxHeight - 1 && (m_random() & 1u) == 0) {
            ++level;
        }
        // The list grows by at most one level per insertion. With height 1 and a drawn level of 5,
        // the node gets level 1 (two links) and the height becomes 2. The height must rise before
        // the descent below, or the node would not be linked on its top level.
        if (level >= m_height) {
            level = m_height;
            if (m_height < kMaxHeight) {
                ++m_height;
            }
        }
        assert(level < kMaxHeight && m_height <= kMaxHeight);
        auto *node = new Node{key, std::move(value), std::vector<Node *>(level + 1, nullptr)};
        // links: the forward links of the current position (head or a node).
        Node **links = m_head.data();
        for (int i = m_height - 1; i >= 0; --i) {
            while (links[i] != nullptr && m_compare(links[i]->key, key) < 0) {
                links = links[i]->next.data();
            }
            // Above the node's own level the descent only moves forward. From there down, links[i]
            // is the last link before the new key, so the node is spliced in behind it.
            if (i <= level) {
                node->next[i] = links[i];
                links[i] = node;
            }
        }
        ++m_length;
        return std::nullopt;
    }

    // Removes key; returns its value, or nullopt when it was absent.
    std::optional<V> remove(const K &key)
    {
        Node *target = findNode(key);
        if (target == nullptr) {
            return std::nullopt;
        }
        Node **links = m_head.data();
        for (int i = m_height - 1; i >= 0; --i) {
            // Stopping at the target itself saves a comparison and leaves links at its predecessor
            // on this level.
            while (links[i] != nullptr && links[i] != target && m_compare(links[i]->key, key) < 0) {
                links = links[i]->next.data();
            }
            // Finding the target here also proves that it has a link for level i, so next[i] is in
            // range.
            if (links[i] == target) {
                links[i] = target->next[i];
            }
        }
        const int nodeHeight = static_cast<int>(target->next.size());
        // The height drops only when the removed node was the last on the top level, by one level
        // at a time and never below 1.
        if (nodeHeight == m_height && m_height > 1 && m_head[m_height - 1] == nullptr) {
            --m_height;
        }
        std::optional<V> removed(std::move(target->value));
        delete target;
        --m_length;
        return removed;
    }

    void clear()
    {
        // Level 0 reaches every node, so following it deletes each one once; the successor is read
        // before the node is freed.
        Node *n = m_head[0];
        while (n != nullptr) {
            Node *next = n->next[0];
            delete n;
            n = next;
        }
        m_head.fill(nullptr);
        m_height = 1;
        m_length = 0;
    }

    // Walks the entries in key order.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<const K &, const V &>;
        using difference_type = std::ptrdiff_t;

        // A default iterator holds null, which is also what the last node's link gives, so it
        // serves as end(). It must not be dereferenced or advanced.
        const_iterator() = default;
        explicit const_iterator(const Node *n)
            : m_node(n)
        {
        }
        const K &key() const { return m_node->key; }
        const V &value() const { return m_node->value; }
        // The pair holds references into the node, so nothing is copied, and they dangle once the
        // entry is removed.
        value_type operator*() const { return {m_node->key, m_node->value}; }
        const_iterator &operator++()
        {
            m_node = m_node->next[0];
            return *this;
        }
        const_iterator operator++(int)
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const const_iterator &) const = default;

    private:
        const Node *m_node = nullptr;
    };
    const_iterator begin() const { return const_iterator(m_head[0]); }
    const_iterator end() const { return const_iterator(); }

    std::vector<K> keys() const
    {
        return collect([](const const_iterator &it) { return it.key(); });
    }
    std::vector<V> values() const
    {
        return collect([](const const_iterator &it) { return it.value(); });
    }

    // Makes the level draws repeatable from here on; nodes already in the list keep their heights.
    void seedForTesting(std::uint32_t seed) { m_random.seed(seed); }

private:
    template<class Project> auto collect(Project project) const
    {
        // The element type is the decayed result of the projection, so the vector holds copies
        // that outlive the entries.
        std::vector<std::decay_t<decltype(project(begin()))>> out;
        out.reserve(m_length);
        for (auto it = begin(); it != end(); ++it) {
            out.push_back(project(it));
        }
        return out;
    }

    // Descends from the top level, moving forward while the next key is smaller. It is const yet
    // returns a mutable node, because insert() and remove() change what it finds.
    Node *findNode(const K &key) const
    {
        Node *const *links = m_head.data();
        for (int i = m_height - 1; i >= 0; --i) {
            while (links[i] != nullptr && m_compare(links[i]->key, key) < 0) {
                links = links[i]->next.data();
            }
        }
        // After level 0, links[0] is the first node whose key is not smaller, so one more
        // comparison tells a match from a gap.
        Node *candidate = links[0];
        return candidate != nullptr && m_compare(candidate->key, key) == 0 ? candidate : nullptr;
    }

    Compare m_compare;
    // Only the first m_height links are searched; those above are null.
    std::array<Node *, kMaxHeight> m_head;
    int m_height = 1;
    std::size_t m_length = 0;
    std::mt19937 m_random;
};

} // namespace burrow
