#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace burrow {

// An ordered map over a skip list of at most 12 levels. Search, insertion and
// deletion take expected logarithmic time; iteration walks level 0.
// Compare(a, b) returns a negative number, 0 or a positive number.
//
// Insertion starts from the place of the previous insertion (a finger) when
// the new key comes after it: a box file whose keys arrive in order appends
// at the tail in constant time, and a run of ascending keys walks only the
// distance between neighbours.
template<class K, class V, class Compare> class IndexableSkipList
{
    // A node and, right behind it in the same allocation, its links: one per
    // level of the node.
    struct alignas(alignof(void *)) Node
    {
        K key;
        V value;
        int height;

        Node **links() { return reinterpret_cast<Node **>(this + 1); }
        Node *const *links() const { return reinterpret_cast<Node *const *>(this + 1); }
    };
    // The forward links of a place in the list: the head's or a node's.
    using Links = Node **;

public:
    static constexpr int kMaxHeight = 12;

    explicit IndexableSkipList(Compare compare = Compare{})
        : m_compare(std::move(compare))
        , m_random(std::random_device{}())
    {
        m_head.fill(nullptr);
    }
    ~IndexableSkipList() { clear(); }
    IndexableSkipList(const IndexableSkipList &) = delete;
    IndexableSkipList &operator=(const IndexableSkipList &) = delete;

    std::size_t length() const { return m_length; }
    int height() const { return m_height; }

    // The value of key, or nullptr.
    const V *get(const K &key) const
    {
        const Node *n = findNode(key);
        return n ? &n->value : nullptr;
    }

    // Puts key -> value; returns the value it replaced, if any.
    std::optional<V> insert(K key, V value)
    {
        std::array<Links, kMaxHeight> update;
        if (m_finger != nullptr) {
            const int order = m_compare(m_finger->key, key);
            if (order == 0) {
                return replace(m_finger, std::move(value));
            }
            if (order < 0) {
                searchFromFinger(key, update);
            } else {
                searchFromHead(key, update);
            }
        } else {
            searchFromHead(key, update);
        }

        if (Node *existing = update[0][0];
            existing != nullptr && m_compare(existing->key, key) == 0) {
            m_fingerLinks = update;
            m_finger = existing;
            return replace(existing, std::move(value));
        }

        int level = 0;
        while (level < kMaxHeight - 1 && (m_random() & 1u) == 0) {
            ++level;
        }
        if (level >= m_height) {
            level = m_height;
            if (m_height < kMaxHeight) {
                update[m_height] = m_head.data();
                ++m_height;
            }
        }
        assert(level < kMaxHeight && m_height <= kMaxHeight);
        Node *node = makeNode(std::move(key), std::move(value), level + 1);
        for (int i = 0; i <= level; ++i) {
            node->links()[i] = update[i][i];
            update[i][i] = node;
        }
        ++m_length;
        // The places found are still the new key's predecessors.
        m_fingerLinks = update;
        m_finger = node;
        return std::nullopt;
    }

    // Removes key; returns its value, or nullopt when it was absent.
    std::optional<V> remove(const K &key)
    {
        std::array<Links, kMaxHeight> update;
        searchFromHead(key, update);
        Node *target = update[0][0];
        if (target == nullptr || m_compare(target->key, key) != 0) {
            return std::nullopt;
        }
        m_finger = nullptr; // its places may lead through the removed node
        for (int i = 0; i < target->height; ++i) {
            update[i][i] = target->links()[i];
        }
        if (target->height == m_height && m_height > 1 && m_head[m_height - 1] == nullptr) {
            --m_height;
        }
        std::optional<V> removed(std::move(target->value));
        destroyNode(target);
        --m_length;
        return removed;
    }

    void clear()
    {
        Node *n = m_head[0];
        while (n != nullptr) {
            Node *next = n->links()[0];
            destroyNode(n);
            n = next;
        }
        m_head.fill(nullptr);
        m_height = 1;
        m_length = 0;
        m_finger = nullptr;
    }

    // Walks the entries in key order.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<const K &, const V &>;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        explicit const_iterator(const Node *n)
            : m_node(n)
        {
        }
        const K &key() const { return m_node->key; }
        const V &value() const { return m_node->value; }
        value_type operator*() const { return {m_node->key, m_node->value}; }
        const_iterator &operator++()
        {
            m_node = m_node->links()[0];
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

    void seedForTesting(std::uint32_t seed) { m_random.seed(seed); }

private:
    static Node *makeNode(K &&key, V &&value, int height)
    {
        void *memory =
            ::operator new(sizeof(Node) + sizeof(Node *) * static_cast<std::size_t>(height));
        Node *node = new (memory) Node{std::move(key), std::move(value), height};
        std::fill_n(node->links(), height, nullptr);
        return node;
    }

    static void destroyNode(Node *node)
    {
        node->~Node();
        ::operator delete(node);
    }

    static std::optional<V> replace(Node *node, V value)
    {
        std::optional<V> previous(std::move(node->value));
        node->value = std::move(value);
        return previous;
    }

    // Fills update[i] with the place after which key belongs on level i, for
    // every level in use.
    void searchFromHead(const K &key, std::array<Links, kMaxHeight> &update) const
    {
        Links links = const_cast<Links>(m_head.data());
        for (int i = m_height - 1; i >= 0; --i) {
            while (links[i] != nullptr && m_compare(links[i]->key, key) < 0) {
                links = links[i]->links();
            }
            update[i] = links;
        }
    }

    // As searchFromHead, for a key after the finger's key. On each level the
    // key's place is at or after the finger's place there; from the first
    // level up whose next node is not below the key, the places stay as they
    // are, and below it each level starts from the finger's place, or from
    // where the level above ended when that moved past it.
    void searchFromFinger(const K &key, std::array<Links, kMaxHeight> &update) const
    {
        update = m_fingerLinks;
        if (m_finger->links()[0] == nullptr) {
            // Appending after the last node: it is the place on its own
            // levels, the finger's places (the last nodes there) above.
            for (int i = 0; i < m_finger->height; ++i) {
                update[i] = m_finger->links();
            }
            return;
        }
        int top = 0;
        while (top < m_height) {
            const Node *next = m_fingerLinks[top][top];
            if (next == nullptr || m_compare(next->key, key) >= 0) {
                break;
            }
            ++top;
        }
        // Below top: a level that moved past the finger's place leaves the
        // level under it a later start than the finger's place there.
        Links above = nullptr;
        bool moved = false;
        for (int i = top - 1; i >= 0; --i) {
            Links links = moved ? above : m_fingerLinks[i];
            while (links[i] != nullptr && m_compare(links[i]->key, key) < 0) {
                links = links[i]->links();
            }
            update[i] = links;
            moved = links != m_fingerLinks[i];
            above = links;
        }
    }

    Node *findNode(const K &key) const
    {
        Node *const *links = m_head.data();
        for (int i = m_height - 1; i >= 0; --i) {
            while (links[i] != nullptr && m_compare(links[i]->key, key) < 0) {
                links = links[i]->links();
            }
        }
        Node *candidate = links[0];
        return candidate != nullptr && m_compare(candidate->key, key) == 0 ? candidate : nullptr;
    }

    template<class Project> auto collect(Project project) const
    {
        std::vector<std::decay_t<decltype(project(begin()))>> out;
        out.reserve(m_length);
        for (auto it = begin(); it != end(); ++it) {
            out.push_back(project(it));
        }
        return out;
    }

    Compare m_compare;
    std::array<Node *, kMaxHeight> m_head;
    int m_height = 1;
    std::size_t m_length = 0;
    std::mt19937 m_random;
    // The node inserted or replaced last and, per level in use, the place
    // before its key; no finger (nullptr) after a removal.
    Node *m_finger = nullptr;
    std::array<Links, kMaxHeight> m_fingerLinks{};
};

} // namespace burrow
