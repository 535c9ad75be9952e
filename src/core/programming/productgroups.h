#pragma once
// The product groups as the terminal holds them: compact records of what the keyboard reads
// of each group and of each of its keys, built from the till's reply or read from the cache
// file record by record, so that no tree of the reply outlives the sync step. A large
// programming holds thousands of keys; a key takes 24 bytes, and its texts live once in the
// table's shared pool.
#include "device/result.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class XmlNode;

// Texts held once each in one block; a text is known by a small handle, and absence is a
// handle of its own.
class tTextPool {
public:
    using Ref = std::uint32_t;
    static constexpr Ref kAbsent = 0xFFFFFFFFu;

    std::optional<std::string_view> at(Ref ref) const;
    // Appends the text; the same text given twice is stored once while `seen` is kept.
    Ref add(std::optional<std::string_view> text, std::unordered_map<std::string, Ref>& seen);
    void shrink_to_fit() { m_text.shrink_to_fit(); }

private:
    // Each text as its length in four bytes, then its bytes.
    std::string m_text;
};

// What a key's element is: the three the keyboard makes keys of, and any other element,
// which it warns about and skips.
enum class tGroupKeyKind : std::uint8_t { Product, ListPLU, PLUNumber, Other, Unnamed };

class tGroups;

// One child of a group, as the keyboard reads it.
class tGroupKey {
public:
    tGroupKeyKind kind() const;
    // The number attribute read whole as a decimal integer; absent when it is missing or is
    // not one.
    std::optional<long long> number() const;
    // The staysuntilesc attribute as a truth value; absent when it is missing or reads as
    // neither.
    std::optional<bool> staysUntilEsc() const;
    std::optional<std::string_view> text() const;
    std::optional<std::string_view> backcolour() const;
    std::optional<std::string_view> textcolour() const;

private:
    friend class tGroups;
    friend class tProductGroup;
    tGroupKey(const tGroups* table, std::size_t index) : m_table(table), m_index(index) {}
    const tGroups* m_table;
    std::size_t m_index;
};

// One PRODUCTGROUP, as the keyboard reads it.
class tProductGroup {
public:
    std::optional<std::string_view> name() const;
    std::optional<std::string_view> number() const;
    std::optional<std::string_view> backcolour() const;
    std::optional<std::string_view> textcolour() const;

    // Every child element in the reply's order, whatever its name.
    std::size_t numChildren() const;
    tGroupKey child(std::size_t i) const;
    std::vector<tGroupKey> children() const;

private:
    friend class tGroups;
    friend class tGroupList;
    tProductGroup(const tGroups* table, std::size_t index) : m_table(table), m_index(index) {}
    const tGroups* m_table;
    std::size_t m_index;
};

// The groups in key order, for reading at random or in turn.
class tGroupList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = tProductGroup;
        using difference_type = std::ptrdiff_t;
        using reference = tProductGroup;
        using pointer = void;
        iterator() = default;
        tProductGroup operator*() const;
        iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++m_index;
            return old;
        }
        bool operator==(const iterator& other) const { return m_index == other.m_index; }

    private:
        friend class tGroupList;
        iterator(const tGroups* table, std::size_t index) : m_table(table), m_index(index) {}
        const tGroups* m_table = nullptr;
        std::size_t m_index = 0;
    };

    tGroupList() = default;
    iterator begin() const { return iterator(m_table, 0); }
    iterator end() const { return iterator(m_table, m_size); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    tProductGroup operator[](std::size_t i) const;
    tProductGroup front() const { return (*this)[0]; }

private:
    friend class tGroups;
    tGroupList(const tGroups* table, std::size_t size) : m_table(table), m_size(size) {}
    const tGroups* m_table = nullptr;
    std::size_t m_size = 0;
};

// The groups of the first top-level PRODUCTGROUPS of the reply. The keyboard adds
// numberOfGroups when it builds the group keys.
class tGroups {
public:
    int numberOfGroups = 0;

    // Whether the reply held a PRODUCTGROUPS element at all.
    bool PRODUCTGROUPS() const { return m_hasProductGroups; }
    // Its PRODUCTGROUP children in key order; empty without a PRODUCTGROUPS element.
    tGroupList groups() const { return tGroupList(this, m_groups.size()); }

    class Builder;

private:
    friend class tGroupKey;
    friend class tProductGroup;

    // A key in 24 bytes; the number is split so that the record needs no 8-byte alignment.
    struct KeyRecord {
        std::uint32_t numberLow = 0;
        std::uint32_t numberHigh = 0;
        tTextPool::Ref text = tTextPool::kAbsent;
        tTextPool::Ref backcolour = tTextPool::kAbsent;
        tTextPool::Ref textcolour = tTextPool::kAbsent;
        tGroupKeyKind kind = tGroupKeyKind::Other;
        bool hasNumber = false;
        // 0 absent or unreadable, 1 false, 2 true.
        std::uint8_t staysUntilEsc = 0;
    };
    static_assert(sizeof(KeyRecord) == 24);
    struct GroupRecord {
        tTextPool::Ref name = tTextPool::kAbsent;
        tTextPool::Ref number = tTextPool::kAbsent;
        tTextPool::Ref backcolour = tTextPool::kAbsent;
        tTextPool::Ref textcolour = tTextPool::kAbsent;
        std::uint32_t firstKey = 0;
        std::uint32_t numKeys = 0;
    };

    bool m_hasProductGroups = false;
    std::vector<GroupRecord> m_groups;
    std::vector<KeyRecord> m_keys;
    tTextPool m_texts;
};

// Gathers a table group by group; the texts met twice are stored once.
class tGroups::Builder {
public:
    void notePRODUCTGROUPS() { m_table.m_hasProductGroups = true; }
    // Adds a PRODUCTGROUP element with its children as keys.
    void addGroup(const XmlNode& group);
    // The table, with no room to spare.
    tGroups finish();

private:
    tTextPool::Ref text(std::optional<std::string_view> value);
    tGroups m_table;
    std::unordered_map<std::string, tTextPool::Ref> m_seen;
};

// The groups of a parsed reply (a document, or the PRODUCTGROUPS element itself).
tGroups groupsFromReply(const XmlNode& tree);
// The same from the reply's text, read record by record so that no tree of it is held; the
// name of the reply's first element as XmlParser::ReadRecords gives it, or the fault of a
// malformed text, when `groups` is left as it was.
dev::Result<std::optional<std::string>> groupsFromReplyText(std::string_view text, tGroups& groups);
