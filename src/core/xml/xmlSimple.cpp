#include "core/xml/xmlSimple.h"

#include "core/lib/appprint.h"
#include "core/xml/xmlscan.h"
#include "core/xml/xmltext.h"
#include "device/platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>

namespace xmlnode_detail {

struct TagEntry {
    std::string_view tag;
    XmlNode* first;
    XmlNode* last;
    std::uint32_t count;
    TagEntry* next;
};

struct TagMap {
    std::unordered_map<std::string_view, TagEntry*> map;
};

// What a node needs once it has many children (its last child and its lookup by tag), or
// once attributes are added to it one by one (their room).
struct NodeIndex {
    XmlNode* last = nullptr;
    TagEntry* entries = nullptr;
    TagMap* map = nullptr;
    TagEntry* lastUsed = nullptr;  // the entry of the child indexed last: mostly the next one's too
    std::uint32_t numEntries = 0;
    std::uint32_t capProps = 0;  // 0: the attributes fill their array exactly
};

// Large blocks that a tree handed back, kept for the next parse: a block freed to the
// system comes back as fresh pages that fault in again, which cost a repeated parse of a
// large reply more than its reading. Only what one more parse of about that size would
// take is kept; blocks too small to matter go back at once.
class BlockCache {
public:
    // A block of memory from the allocator, so that it is kept or handed back as the
    // allocator keeps or hands back any other memory.
    class Block {
    public:
        Block() = default;
        explicit Block(std::size_t size) : m_memory(static_cast<char*>(::operator new(size))), m_size(size) {}
        Block(Block&& other) noexcept
            : m_memory(std::exchange(other.m_memory, nullptr)), m_size(std::exchange(other.m_size, 0)),
              m_present(std::exchange(other.m_present, 0)), m_checked(std::exchange(other.m_checked, false)) {}
        Block& operator=(Block&& other) noexcept
        {
            if (this != &other) {
                ::operator delete(m_memory);
                m_memory = std::exchange(other.m_memory, nullptr);
                m_size = std::exchange(other.m_size, 0);
                m_present = std::exchange(other.m_present, 0);
                m_checked = std::exchange(other.m_checked, false);
            }
            return *this;
        }
        ~Block() { ::operator delete(m_memory); }

        char* data() const { return m_memory; }
        std::size_t size() const { return m_size; }

        // Makes the block's pages present up to `to`. Memory the allocator had used before
        // is present already, and asking for it would walk every page of it for nothing:
        // the first page asked for tells, once a block; a block used before knows.
        void makePresent(char* to)
        {
            if (to <= m_memory + m_present)
                return;
            char* from = m_memory + m_present;
            m_present = static_cast<std::size_t>(to - m_memory);
            if (!m_checked) {
                m_checked = true;
                if (isPresent(from)) {
                    m_present = m_size;
                    return;
                }
            }
            populate(from, to);
        }

    private:
        static constexpr std::uintptr_t kPage = 4096;

        static bool isPresent(char* at)
        {
            const auto page = (reinterpret_cast<std::uintptr_t>(at) + kPage - 1) & ~(kPage - 1);
            unsigned char present = 0;
            return ::mincore(reinterpret_cast<void*>(page), kPage, &present) == 0 && (present & 1);
        }

        // The pages of [from, to) in one call, which costs far less than faulting them in
        // one by one as the parse first writes them.
        static void populate(char* from, char* to)
        {
#ifdef MADV_POPULATE_WRITE
            const auto start = (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
            const auto end = reinterpret_cast<std::uintptr_t>(to) & ~(kPage - 1);
            // Only a hint: a system without it faults the pages in as they are written.
            if (end > start)
                (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
            (void)from, (void)to;
#endif
        }

        char* m_memory = nullptr;
        std::size_t m_size = 0;
        std::size_t m_present = 0;  // bytes from the start known to be present
        bool m_checked = false;
    };

    // One for the process, never destroyed: a tree held in a static table is freed after
    // every other static is gone, and must still find it.
    static BlockCache& local()
    {
        static BlockCache* cache = new BlockCache();
        return *cache;
    }

    // A block of at least `size` bytes: the smallest kept one that is large enough, or a
    // new one.
    Block take(std::size_t size)
    {
        std::lock_guard lock(m_mutex);
        std::size_t best = m_blocks.size();
        for (std::size_t i = 0; i < m_blocks.size(); ++i)
            if (m_blocks[i].size() >= size && (best == m_blocks.size() || m_blocks[i].size() < m_blocks[best].size()))
                best = i;
        if (best == m_blocks.size())
            return Block(size);
        Block found = std::move(m_blocks[best]);
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(best));
        m_keptBytes -= found.size();
        return found;
    }

    std::size_t releaseAll()
    {
        std::lock_guard lock(m_mutex);
        const std::size_t bytes = std::exchange(m_keptBytes, 0);
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        return bytes;
    }

    void give(Block block)
    {
        std::lock_guard lock(m_mutex);
        if (block.size() < kSmallest || m_keptBytes + block.size() > kMostKept)
            return;
        m_keptBytes += block.size();
        m_blocks.push_back(std::move(block));
    }

private:
    static constexpr std::size_t kSmallest = 64u * 1024u;
    static constexpr std::size_t kMostKept = 16u * 1024u * 1024u;
    // Trees may be freed on any thread.
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
    std::size_t m_keptBytes = 0;
};

// The memory of one tree: the source text, every node and every decoded text, carved from
// a few large blocks. Nothing in it is freed on its own; the whole of it goes when the last
// handle into the tree goes.
class Arena {
public:
    // A large tree takes larger blocks, so that it needs few; a block is never much more
    // than an eighth of what the tree is expected to take, so little of its last one is
    // left unused.
    explicit Arena(std::size_t sizeHint)
        : m_cursor(m_inline), m_end(m_inline + sizeof m_inline), m_blockEnd(m_end),
          m_maxBlock(std::clamp<std::size_t>(sizeHint / 8, kMinMaxBlock, kMaxMaxBlock)),
          m_nextBlock(std::clamp<std::size_t>(sizeHint, 1024, m_maxBlock)) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        for (auto& block : m_blocks)
            BlockCache::local().give(std::move(block));
    }

    // The text the tree's names and values point into: owned here, or carved from the
    // arena's own blocks.
    std::string ownedSource;
    std::string_view source;

    void adoptSource(std::string&& text)
    {
        ownedSource = std::move(text);
        source = ownedSource;
    }

    void copySource(std::string_view text)
    {
        char* p = static_cast<char*>(allocate(std::max<std::size_t>(text.size(), 1), 1));
        if (!text.empty())
            std::memcpy(p, text.data(), text.size());
        source = std::string_view(p, text.size());
    }

    // Every piece is a whole number of units from a start on a unit, so that the cursor
    // stays on one and what a parse makes (nodes, attribute arrays) needs no padding.
    static constexpr std::size_t kUnit = 8;
    static constexpr std::size_t units(std::size_t size) { return (size + kUnit - 1) & ~(kUnit - 1); }

    // Every node and text of a parse comes from here: the common case stays inline.
    [[gnu::always_inline]] void* allocate(std::size_t size, std::size_t align)
    {
        if (align > kUnit) [[unlikely]]
            return allocateAligned(size, align);
        size = units(size);
        if (static_cast<std::size_t>(m_end - m_cursor) < size) [[unlikely]]
            return grow(size, kUnit);
        void* p = m_cursor;
        m_cursor += size;
        return p;
    }

    // Gives back what the last allocate handed out from p on, as long as nothing was
    // allocated after it: room is taken before it is known how much of it is used. The
    // cursor goes to the unit after p + used.
    void rewind(void* p, std::size_t used = 0) { m_cursor = static_cast<char*>(p) + units(used); }

    XmlNode* newNode() { return new (allocate(sizeof(XmlNode), alignof(XmlNode))) XmlNode(this); }

    template <typename T, typename... Args>
    T* make(Args&&... args)
    {
        return new (allocate(sizeof(T), alignof(T))) T {std::forward<Args>(args)...};
    }

    template <typename T>
    T* array(std::size_t count)
    {
        return static_cast<T*>(allocate(sizeof(T) * std::max<std::size_t>(count, 1), alignof(T)));
    }

    std::string_view store(std::string_view s)
    {
        char* p = static_cast<char*>(allocate(std::max<std::size_t>(s.size(), 1), 1));
        if (!s.empty())
            std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

    TagMap* newMap()
    {
        m_maps.push_back(std::make_unique<TagMap>());
        return m_maps.back().get();
    }

    // Where the arena stands, so that what is made after it can be taken back at once.
    struct Mark {
        char* cursor;
        char* end;
        char* blockEnd;
        std::size_t block;
        std::size_t maps;
    };

    Mark mark() const { return Mark {m_cursor, m_end, m_blockEnd, m_current, m_maps.size()}; }

    // Forgets everything made since the mark; the blocks it filled are used again.
    void release(const Mark& at)
    {
        m_cursor = at.cursor;
        m_end = at.end;
        m_blockEnd = at.blockEnd;
        m_current = at.block;
        m_maps.resize(at.maps);
    }

    // Keeps another tree's memory alive as long as this one, for nodes moved across.
    void adopt(std::shared_ptr<Arena> other)
    {
        if (other.get() == this)
            return;
        if (std::find(m_adopted.begin(), m_adopted.end(), other) == m_adopted.end())
            m_adopted.push_back(std::move(other));
    }

    std::shared_ptr<Arena> self() const { return m_self.lock(); }
    void setSelf(const std::shared_ptr<Arena>& self) { m_self = self; }

private:
    static constexpr std::size_t kMinMaxBlock = 256u * 1024u;
    static constexpr std::size_t kMaxMaxBlock = 4u * 1024u * 1024u;
    static constexpr std::size_t kInlineBlock = 6144;  // enough for a short message's tree
    static constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);

    // How far ahead of what is used a block's pages are made present: the whole of a large
    // block at once would make its unused end count as memory in use.
    static constexpr std::size_t kPresentStep = 256u * 1024u;

    // A piece aligned beyond a unit: room for the padding as well.
    [[gnu::noinline]] void* allocateAligned(std::size_t size, std::size_t align)
    {
        char* p = static_cast<char*>(allocate(size + align, kUnit));
        return p + ((0 - reinterpret_cast<std::uintptr_t>(p)) & (align - 1));
    }

    // Moves the end of what may be allocated (m_end) to take `size` more bytes: within the
    // block while it has room, its pages made present a step at a time.
    [[gnu::noinline]] void* grow(std::size_t size, std::size_t align)
    {
        if (m_end < m_blockEnd && size + align <= static_cast<std::size_t>(m_blockEnd - m_cursor)) {
            char* end = m_blockEnd;
            if (static_cast<std::size_t>(m_blockEnd - m_end) > kPresentStep)
                end = std::max(m_cursor + size + align, m_end + kPresentStep);
            // A small block is not worth the calls.
            if (m_blocks[m_current].size() >= kPresentStep)
                m_blocks[m_current].makePresent(end);
            m_end = end;
            return allocate(size, align);
        }
        // A block left behind by a release is used again before a new one is taken.
        std::size_t next = m_current == kNoBlock ? 0 : m_current + 1;
        while (next < m_blocks.size() && m_blocks[next].size() < size + align)
            ++next;
        if (next >= m_blocks.size()) {
            std::size_t blockSize = std::max(m_nextBlock, size + align);
            m_nextBlock = std::min(m_nextBlock * 2, m_maxBlock);
            m_blocks.push_back(BlockCache::local().take(blockSize));
            next = m_blocks.size() - 1;
        }
        m_current = next;
        m_cursor = m_blocks[next].data();
        m_blockEnd = m_cursor + m_blocks[next].size();
        m_end = m_cursor;
        return grow(size, align);
    }

    alignas(std::max_align_t) char m_inline[kInlineBlock];
    std::vector<BlockCache::Block> m_blocks;
    std::size_t m_current = kNoBlock;
    char* m_cursor;
    char* m_end;       // of what may be allocated before grow is asked again
    char* m_blockEnd;  // of the block in use
    std::size_t m_maxBlock;
    std::size_t m_nextBlock;
    std::vector<std::unique_ptr<TagMap>> m_maps;
    std::vector<std::shared_ptr<Arena>> m_adopted;
    std::weak_ptr<Arena> m_self;
};

std::shared_ptr<Arena> makeArena(std::size_t sizeHint)
{
    auto arena = std::make_shared<Arena>(sizeHint);
    arena->setSelf(arena);
    return arena;
}

} // namespace xmlnode_detail

using xmlnode_detail::Arena;
using xmlnode_detail::NodeIndex;
using xmlnode_detail::TagEntry;
using xmlnode_detail::TagMap;

namespace {

// A node with up to this many children finds a tag by walking them; past it the node keeps
// an index of its tags (a list, then a hash map past this many distinct tags).
constexpr std::uint32_t kUnindexedChildren = 8;
constexpr std::uint32_t kListLookupLimit = 8;

xmlSimple::ProtocolSource& protocolSourceSlot()
{
    static xmlSimple::ProtocolSource source;
    return source;
}

bool legacyReferences(double protocol)
{
    return protocol < 2.5;
}

std::string_view stripAt(std::string_view name)
{
    if (!name.empty() && name.front() == '@')
        name.remove_prefix(1);
    return name;
}

bool hasTag(const XmlNode* node, std::string_view tag)
{
    auto name = node->name();
    return name && *name == tag;
}

} // namespace

// ---- XmlNodeRange ----

XmlNodeRange::iterator& XmlNodeRange::iterator::operator++()
{
    switch (m_mode) {
    case SameTag:
        m_node = m_node->m_nextSameTag;
        break;
    case Filtered:
        do
            m_node = m_node->m_nextSibling;
        while (m_node && !hasTag(m_node, m_tag));
        break;
    default:
        m_node = m_node->m_nextSibling;
        break;
    }
    return *this;
}

std::vector<const XmlNode*> XmlNodeRange::toVector() const
{
    std::vector<const XmlNode*> out;
    out.reserve(m_count);
    for (const XmlNode& node : *this)
        out.push_back(&node);
    return out;
}

// ---- XmlNode ----

std::optional<std::string_view> XmlNode::name() const
{
    if (!m_nameData)
        return std::nullopt;
    return nameView();
}

void XmlNode::setName(std::optional<std::string_view> name)
{
    if (name)
        setNameView(m_arena->store(*name));
    else
        m_nameData = nullptr, m_nameSize = 0;
}

std::optional<std::string_view> XmlNode::value() const
{
    if (!m_valueData)
        return std::nullopt;
    return std::string_view(m_valueData, m_valueSize);
}

void XmlNode::setValue(std::optional<std::string_view> value)
{
    if (value)
        setValueView(m_arena->store(*value));
    else
        m_valueData = nullptr, m_valueSize = 0;
}

XmlNodeRange XmlNode::children() const
{
    return XmlNodeRange(m_firstChild, m_numChildren, XmlNodeRange::Siblings);
}

TagEntry* XmlNode::findEntry(std::string_view tag) const
{
    if (!m_index)
        return nullptr;
    if (m_index->map) {
        auto it = m_index->map->map.find(tag);
        return it == m_index->map->map.end() ? nullptr : it->second;
    }
    for (TagEntry* e = m_index->entries; e; e = e->next)
        if (xmlscan::words::sameName(e->tag, tag))
            return e;
    return nullptr;
}

XmlNode* XmlNode::lastChild() const
{
    if (m_index)
        return m_index->last;
    XmlNode* last = m_firstChild;
    while (last && last->m_nextSibling)
        last = last->m_nextSibling;
    return last;
}

NodeIndex* XmlNode::indexed()
{
    if (!m_index) {
        XmlNode* last = lastChild();
        m_index = m_arena->make<NodeIndex>();
        m_index->last = last;
    }
    return m_index;
}

void XmlNode::index(XmlNode* child)
{
    if (!child->m_nameData)
        return;
    TagEntry* e = m_index ? m_index->lastUsed : nullptr;
    if (!e || !xmlscan::words::sameName(e->tag, child->nameView()))
        e = findEntry(child->nameView());
    if (e) {
        e->last->m_nextSameTag = child;
        e->last = child;
        ++e->count;
        m_index->lastUsed = e;
        return;
    }
    NodeIndex* ix = indexed();
    e = m_arena->make<TagEntry>(child->nameView(), child, child, 1u, ix->entries);
    ix->lastUsed = e;
    ix->entries = e;
    ++ix->numEntries;
    if (ix->map) {
        ix->map->map.emplace(e->tag, e);
    } else if (ix->numEntries > kListLookupLimit) {
        ix->map = m_arena->newMap();
        for (TagEntry* it = ix->entries; it; it = it->next)
            ix->map->map.emplace(it->tag, it);
    }
}

// Every element of a parse is linked here: the common case stays inline.
[[gnu::always_inline]] inline void XmlNode::link(XmlNode* child, XmlNode* last)
{
    child->m_parent = this;
    if (last)
        last->m_nextSibling = child;
    else
        m_firstChild = child;
    ++m_numChildren;
    if (m_index)
        m_index->last = child;
    if (m_numChildren < kUnindexedChildren + 1) [[likely]]
        return;
    linkIndexed(child);
}

void XmlNode::linkIndexed(XmlNode* child)
{
    if (m_numChildren == kUnindexedChildren + 1) {
        indexed()->last = child;
        for (XmlNode* c = m_firstChild; c; c = c->m_nextSibling)
            index(c);
        return;
    }
    index(child);
}

bool XmlNode::addChild(const XmlNodePtr& node)
{
    if (!node || node->m_parent)
        return false;
    for (const XmlNode* up = this; up; up = up->m_parent)
        if (up == node.get())
            return false;
    if (node->m_arena != m_arena)
        m_arena->adopt(node->m_arena->self());
    link(node.get(), lastChild());
    return true;
}

void XmlNode::addProperty(std::string_view name, std::string_view value)
{
    NodeIndex* ix = indexed();
    if (m_numProps >= ix->capProps) {
        std::uint32_t cap = std::max<std::uint32_t>(4, m_numProps * 2);
        auto* grown = m_arena->array<XmlProperty>(cap);
        std::copy(m_props, m_props + m_numProps, grown);
        m_props = grown;
        ix->capProps = cap;
    }
    m_props[m_numProps++] = XmlProperty {m_arena->store(name), m_arena->store(value)};
}

const XmlNode* XmlNode::child(std::string_view tag) const
{
    if (m_numChildren <= kUnindexedChildren) {
        for (const XmlNode* c = m_firstChild; c; c = c->m_nextSibling)
            if (hasTag(c, tag))
                return c;
        return nullptr;
    }
    TagEntry* e = findEntry(tag);
    return e ? e->first : nullptr;
}

XmlNodeRange XmlNode::all(std::string_view tag) const
{
    if (m_numChildren <= kUnindexedChildren) {
        const XmlNode* first = nullptr;
        std::size_t count = 0;
        for (const XmlNode* c = m_firstChild; c; c = c->m_nextSibling) {
            if (hasTag(c, tag)) {
                if (!first)
                    first = c;
                ++count;
            }
        }
        // The range compares with the first match's own name, which lives as long as the tree.
        return first ? XmlNodeRange(first, count, XmlNodeRange::Filtered, first->nameView()) : XmlNodeRange();
    }
    TagEntry* e = findEntry(tag);
    return e ? XmlNodeRange(e->first, e->count, XmlNodeRange::SameTag) : XmlNodeRange();
}

std::optional<std::string_view> XmlNode::attr(std::string_view name) const
{
    name = stripAt(name);
    for (std::uint32_t i = 0; i < m_numProps; ++i)
        if (m_props[i].name == name)
            return m_props[i].value;
    return std::nullopt;
}

std::vector<std::string_view> XmlNode::attrList(std::string_view name) const
{
    name = stripAt(name);
    std::vector<std::string_view> out;
    for (std::uint32_t i = 0; i < m_numProps; ++i)
        if (m_props[i].name == name)
            out.push_back(m_props[i].value);
    return out;
}

// ---- parsing ----

struct XmlTreeBuilder {
    // A constructor, not aggregate initialisation, which would clear the level stack and
    // the attribute room (some kilobytes, much of a short message's parse).
    XmlTreeBuilder(Arena& arena, bool lenient, bool legacyEuro) : arena(arena), lenient(lenient), legacyEuro(legacyEuro) {}

    Arena& arena;
    bool lenient;
    bool legacyEuro;
    // Set when the document is read record by record: each element directly inside a
    // top-level element goes to it when it closes instead of into its parent, and the
    // memory it took is used again for the next one.
    const XmlParser::RecordHandler* onRecord = nullptr;
    Arena::Mark recordStart = {};
    std::string_view firstTop = {};
    bool hasTop = false;

    // The open elements, the document at the bottom. An element whose text comes in more
    // than one run gathers it in a buffer until it closes, so joining stays linear.
    struct Level {
        XmlNode* node;
        XmlNode* last;  // its last child so far
        int pending;    // index into pendingText, or -1
    };
    // Left unset: only the levels up to depth are ever read.
    std::array<Level, xmltext::kMaxDepth + 2> levels;
    std::size_t depth = 0;
    std::vector<std::string> pendingText = {};
    std::vector<int> freePending = {};
    static constexpr std::size_t kFastProps = 32;
    alignas(XmlProperty) unsigned char fastRoom[kFastProps * sizeof(XmlProperty)];
    XmlProperty* fastProps() { return reinterpret_cast<XmlProperty*>(fastRoom); }
    std::vector<XmlProperty> slowProps = {};

    XmlNode* top() const { return levels[depth - 1].node; }

    // What is called for every tag or run below is inlined into the scan's loop: the calls
    // alone were a tenth of a parse.
    [[gnu::always_inline]] std::string_view decoded(std::string_view raw)
    {
        // Every run lies in the source, so the search may read on to its end.
        const char* end = raw.data() + raw.size();
        if (xmlscan::words::findEither(raw.data(), end, arena.source.data() + arena.source.size(), '&', '&') == end)
            return raw;
        return decodedCopy(raw);
    }

    // Decoded straight into the tree's memory, which it fills no further than the raw text.
    [[gnu::noinline]] std::string_view decodedCopy(std::string_view raw)
    {
        char* out = static_cast<char*>(arena.allocate(raw.size(), 1));
        const std::size_t size = xmltext::decodeInto(out, raw, legacyEuro);
        arena.rewind(out, size);
        return {out, size};
    }

    [[gnu::always_inline]] void push(XmlNode* node) { levels[depth++] = Level {node, nullptr, -1}; }

    // Appends a child to the element open now.
    [[gnu::always_inline]] void linkToTop(XmlNode* child)
    {
        Level& level = levels[depth - 1];
        level.node->link(child, level.last);
        level.last = child;
    }

    // Settles the text of the level's element.
    [[gnu::always_inline]] void settle(std::size_t level)
    {
        int index = levels[level].pending;
        if (index < 0) [[likely]]
            return;
        levels[level].node->setValueView(arena.store(pendingText[index]));
        levels[level].pending = -1;
        freePending.push_back(index);
    }

    void settleAll()
    {
        for (std::size_t level = 0; level < depth; ++level)
            settle(level);
    }

    [[gnu::always_inline]] XmlNode* pop()
    {
        settle(depth - 1);
        return levels[--depth].node;
    }

    [[gnu::always_inline]] void appendText(std::string_view raw)
    {
        Level& level = levels[depth - 1];
        XmlNode* node = level.node;
        if (!node->m_valueData) {
            node->setValueView(decoded(raw));
            return;
        }
        joinText(level, raw);
    }

    // A further run of text for an element that has some: gathered until it closes.
    [[gnu::noinline]] void joinText(Level& level, std::string_view raw)
    {
        XmlNode* node = level.node;
        if (level.pending < 0) {
            if (freePending.empty()) {
                pendingText.emplace_back();
                level.pending = static_cast<int>(pendingText.size() - 1);
            } else {
                level.pending = freePending.back();
                freePending.pop_back();
            }
            pendingText[level.pending].assign(node->m_valueData, node->m_valueSize);
        }
        std::string& buffer = pendingText[level.pending];
        if (xmltext::needsDecoding(raw))
            xmltext::appendDecoded(buffer, raw, legacyEuro);
        else
            buffer.append(raw);
    }

    void setProps(XmlNode* node, const XmlProperty* props, std::size_t n)
    {
        if (n == 0)
            return;
        node->m_props = arena.array<XmlProperty>(n);
        std::copy(props, props + n, node->m_props);
        node->m_numProps = static_cast<std::uint32_t>(n);
    }

    // The attributes of the opening tag read last on the scan's way to its end: valid for
    // the tag whose attributes start at fastStart.
    static constexpr std::size_t kNoFastProps = static_cast<std::size_t>(-1);
    std::size_t fastCount = kNoFastProps;
    const char* fastStart = nullptr;
    // Where they were written: into the arena at once when it had room (and the tree is not
    // read record by record, whose memory is taken back from the record's first allocation
    // on), so that they need no copy; otherwise fastProps.
    XmlProperty* fastOut = nullptr;
    std::uint32_t fastEntities = 0;  // a bit for each value that needs decoding
#if defined(__SSE2__)
    // The masks the last opening tag was read with, of the 64 bytes from maskBase.
    const char* maskBase = nullptr;
    xmlscan::words::TagMasks masks = {};
#endif

    // The end of an opening tag whose name ends at s[p] (xmlscan::Scanner::plainEnd), with
    // the usual attribute list, ( blanks name="value" )* blanks, read on the way in one
    // pass. Anything else (a ">" inside a value, a name of other characters, more
    // attributes than kept here) is left to the general scan.
    template <bool records>
    [[gnu::always_inline]] std::size_t tagEnd(const char* s, std::size_t p, std::size_t n)
    {
        const char* q = s + p;
        const char* const end = s + n;
        fastCount = kNoFastProps;
        // A tag without attributes, as most are: nothing to read or make room for.
        if (q < end && *q == '>')
            return p;
        std::size_t count = 0;
        std::uint32_t entities = 0;
        XmlProperty* out = fastProps();
        if constexpr (!records) {
            out = static_cast<XmlProperty*>(arena.allocate(sizeof fastRoom, alignof(XmlProperty)));
            arena.rewind(out);
        }
        const auto finish = [&](const char* at) {
            fastStart = s + p;
            fastCount = count;
            fastEntities = entities;
            fastOut = out;
            if (out != fastProps() && count > 0)
                arena.allocate(count * sizeof(XmlProperty), alignof(XmlProperty));
            return static_cast<std::size_t>(at - s) + (*at == '/');
        };
#if defined(__SSE2__)
        // While 64 bytes are left, the attributes are found in masks of them: an attribute
        // that runs past the masks is read again from masks that start at it, and one that
        // does not fit in 64 bytes, or anything out of the usual, goes to the loop below.
        // The masks of the last tag serve the next one while it starts inside them.
        bool usual = true;
        while (usual) {
            if (!(maskBase && maskBase <= q && q < maskBase + 64)) {
                if (end - q < 64)
                    break;
                masks = xmlscan::words::tagMasks(q);
                maskBase = q;
            }
            const xmlscan::words::TagMasks m = masks;
            const char* const base = maskBase;
            unsigned pos = static_cast<unsigned>(q - base);
            for (;;) {
                const std::uint64_t nonblank = ~m.blank & (~0ull << pos);
                if (!nonblank) {
                    q = base + 64;
                    break;
                }
                const unsigned at = static_cast<unsigned>(std::countr_zero(nonblank));
                q = base + at;
                if (*q == '>' || (*q == '/' && q + 1 < end && q[1] == '>'))
                    return finish(q);
                const std::uint64_t nonname = ~m.alnum & (~0ull << at);
                const unsigned nameEnd = nonname ? static_cast<unsigned>(std::countr_zero(nonname)) : 64u;
                const std::uint64_t closing = nameEnd + 2 < 64 ? m.quote & (~0ull << (nameEnd + 2)) : 0;
                if (!closing) {
                    // Again from masks that start here, unless they did.
                    usual = q != base;
                    maskBase = nullptr;
                    break;
                }
                if (nameEnd == at || base[nameEnd] != '=' || base[nameEnd + 1] != '"' || count == kFastProps) {
                    usual = false;
                    break;
                }
                const unsigned valueStart = nameEnd + 2;
                const unsigned valueEnd = static_cast<unsigned>(std::countr_zero(closing));
                const std::uint64_t inside = ((1ull << valueEnd) - 1) & (~0ull << valueStart);
                if (m.special & inside) [[unlikely]] {
                    if (std::memchr(base + valueStart, '>', valueEnd - valueStart)) {
                        usual = false;
                        break;
                    }
                    entities |= 1u << count;
                }
                new (out + count++) XmlProperty {std::string_view(q, nameEnd - at),
                                                 std::string_view(base + valueStart, valueEnd - valueStart)};
                pos = valueEnd + 1;
                if (pos == 64) {
                    q = base + 64;
                    break;
                }
            }
        }
#endif
        for (;;) {
            while (q < end && xmltext::isSpace(static_cast<unsigned char>(*q)))
                ++q;
            if (q == end)
                break;
            if (*q == '>' || (*q == '/' && end - q >= 2 && q[1] == '>'))
                return finish(q);
            const char* nameStart = q;
            q = xmlscan::words::skipName<false, false>(q, end);
            if (q == nameStart || end - q < 2 || q[0] != '=' || (q[1] != '"' && q[1] != '\'') ||
                count == kFastProps)
                break;
            const std::string_view name(nameStart, static_cast<std::size_t>(q - nameStart));
            const char quote = q[1];
            const char* valueStart = q + 2;
            const char* stop = xmlscan::words::findAny(valueStart, end, end, quote, '&', '>');
            if (stop < end && *stop == '&') {
                entities |= 1u << count;
                stop = xmlscan::words::findEither(stop, end, end, quote, '>');
            }
            if (stop == end || *stop == '>')
                break;
            new (out + count++) XmlProperty {name, std::string_view(valueStart, static_cast<std::size_t>(stop - valueStart))};
            q = stop + 1;
        }
        return xmlscan::Scanner<xmlscan::Underscore::InName>::plainEnd(s, p, n);
    }

    [[gnu::always_inline]] XmlNode* makeElement(std::string_view name, std::string_view args)
    {
        XmlNode* node = arena.newNode();
        node->setNameView(name);
        if (fastCount != kNoFastProps && args.data() == fastStart) {
            if (fastOut == fastProps()) {
                setProps(node, fastProps(), fastCount);
            } else if (fastCount > 0) {
                node->m_props = fastOut;
                node->m_numProps = static_cast<std::uint32_t>(fastCount);
            }
            for (std::uint32_t bits = fastEntities; bits; bits &= bits - 1) {
                XmlProperty& prop = node->m_props[static_cast<std::size_t>(std::countr_zero(bits))];
                prop.value = decoded(prop.value);
            }
            fastCount = kNoFastProps;
            return node;
        }
        if (!args.empty())
            readOtherAttributes(node, args);
        return node;
    }

    [[gnu::noinline]] void readOtherAttributes(XmlNode* node, std::string_view args)
    {
        slowProps.clear();
        xmltext::scanAttributes(args, [&](std::string_view attrName, std::string_view raw) {
            slowProps.push_back(XmlProperty {attrName, decoded(raw)});
        });
        setProps(node, slowProps.data(), slowProps.size());
    }

    // The pieces of the scan (xmlscan::read).
    [[gnu::always_inline]] void text(std::string_view raw) { appendText(raw); }
    // The document, a top-level element and a record are open.
    static constexpr std::size_t kRecordLevels = 3;

    void noteTop(std::string_view name)
    {
        if (depth == 1 && !hasTop) {
            firstTop = name;
            hasTop = true;
        }
    }

    void handOver(XmlNode* record)
    {
        (*onRecord)(*top(), *record);
        arena.release(recordStart);
    }

    template <bool records>
    [[gnu::always_inline]] void leaf(std::string_view name, std::string_view args)
    {
        leafWithText<records>(name, args, {});
    }
    // An element with only a run of text in it (none when empty), closed at once.
    template <bool records>
    [[gnu::always_inline]] void leafWithText(std::string_view name, std::string_view args, std::string_view raw)
    {
        if constexpr (records) {
            noteTop(name);
            if (depth == kRecordLevels - 1) {
                recordStart = arena.mark();
                handOver(withText(makeElement(name, args), raw));
                return;
            }
        }
        linkToTop(withText(makeElement(name, args), raw));
    }
    [[gnu::always_inline]] XmlNode* withText(XmlNode* node, std::string_view raw)
    {
        if (!raw.empty())
            node->setValueView(decoded(raw));
        return node;
    }
    template <bool records>
    [[gnu::always_inline]] void open(std::string_view name, std::string_view args)
    {
        if constexpr (records) {
            noteTop(name);
            if (depth == kRecordLevels - 1)
                recordStart = arena.mark();
        }
        push(makeElement(name, args));
    }
    template <bool records>
    [[gnu::always_inline]] void close()
    {
        XmlNode* closed = pop();
        if constexpr (records) {
            if (depth == kRecordLevels - 1) {
                handOver(closed);
                return;
            }
        }
        linkToTop(closed);
    }
    std::string_view openName() const { return top()->nameView(); }

    // What the scan reads into: a tree, or records handed out one by one, chosen once for
    // the whole read so that no step of it asks which.
    template <bool records>
    struct Into {
        XmlTreeBuilder& b;
        [[gnu::always_inline]] void text(std::string_view raw) { b.text(raw); }
        [[gnu::always_inline]] void leaf(std::string_view name, std::string_view args) { b.leaf<records>(name, args); }
        [[gnu::always_inline]] void open(std::string_view name, std::string_view args) { b.open<records>(name, args); }
        [[gnu::always_inline]] void close() { b.close<records>(); }
        [[gnu::always_inline]] void leafWithText(std::string_view name, std::string_view args, std::string_view raw)
        {
            b.leafWithText<records>(name, args, raw);
        }
        std::string_view openName() const { return b.openName(); }
        [[gnu::always_inline]] std::size_t tagEnd(const char* s, std::size_t p, std::size_t n)
        {
            return b.tagEnd<records>(s, p, n);
        }
    };

    // A fault: an error value in strict mode; in lenient mode, after printing, the node open
    // when the fault was met (none after a closing tag with nothing open, the parent of an
    // element closed by another name).
    dev::Result<XmlNodePtr> fault(xmlscan::Fault found)
    {
        if (!lenient)
            return dev::Result<XmlNodePtr>::failure(std::move(found.message));
        appPrint(found.message);
        XmlNode* current = nullptr;
        switch (found.kind) {
        case xmlscan::Fault::Kind::TooLarge:
        case xmlscan::Fault::Kind::NothingToClose:
            break;
        case xmlscan::Fault::Kind::WrongClose:
            pop();
            current = top();
            break;
        case xmlscan::Fault::Kind::TooDeep:
        case xmlscan::Fault::Kind::Unclosed:
            current = top();
            break;
        }
        settleAll();
        if (!current)
            return XmlNodePtr();
        return XmlNodePtr(arena.self(), current);
    }

    dev::Result<XmlNodePtr> run()
    {
        XmlNode* document = arena.newNode();
        push(document);
        std::optional<xmlscan::Fault> found;
        if (onRecord) {
            Into<true> into {*this};
            found = xmlscan::read<xmlscan::Underscore::InName>(arena.source, into);
        } else {
            Into<false> into {*this};
            found = xmlscan::read<xmlscan::Underscore::InName>(arena.source, into);
        }
        if (found)
            return fault(std::move(*found));
        settleAll();
        return XmlNodePtr(arena.self(), document);
    }
};

namespace {

// Refuses a text too large to read, before it is copied.
std::optional<dev::Result<XmlNodePtr>> refuseSize(std::size_t bytes, bool lenient)
{
    auto fault = xmlscan::sizeFault(bytes);
    if (!fault)
        return std::nullopt;
    if (!lenient)
        return dev::Result<XmlNodePtr>::failure(std::move(fault->message));
    appPrint(fault->message);
    return XmlNodePtr();
}

dev::Result<XmlNodePtr> parseOwned(std::shared_ptr<Arena> arena, bool lenient)
{
    XmlTreeBuilder builder(*arena, lenient, legacyReferences(xmlSimple::protocolInUse()));
    return builder.run();
}

} // namespace

// ---- XmlParser ----

std::string XmlParser::ToXmlString(std::string_view text) const
{
    return xmltext::escape(text, xmltext::Escape::Plain);
}

std::string XmlParser::ToSocketXmlString(std::string_view text) const
{
    return xmltext::escape(text, xmltext::Escape::Socket);
}

std::string XmlParser::FromXmlString(std::string_view text) const
{
    return FromXmlString(text, xmlSimple::protocolInUse());
}

std::string XmlParser::FromXmlString(std::string_view text, double protocol) const
{
    return xmltext::decode(text, legacyReferences(protocol));
}

void XmlParser::ParseArgs(XmlNode& node, std::string_view attributes) const
{
    bool legacy = legacyReferences(xmlSimple::protocolInUse());
    xmltext::scanAttributes(attributes, [&](std::string_view name, std::string_view raw) {
        node.addProperty(name, xmltext::decode(raw, legacy));
    });
}

dev::Result<XmlNodePtr> XmlParser::ParseXmlText(std::string_view text, bool lenient) const
{
    if (auto refused = refuseSize(text.size(), lenient))
        return std::move(*refused);
    auto arena = xmlnode_detail::makeArena(text.size() * 4);
    arena->copySource(text);
    return parseOwned(std::move(arena), lenient);
}

dev::Result<std::optional<std::string>> XmlParser::ReadRecords(std::string_view text, const RecordHandler& record) const
{
    using Read = dev::Result<std::optional<std::string>>;
    if (auto fault = xmlscan::sizeFault(text.size()))
        return Read::failure(std::move(fault->message));
    auto arena = xmlnode_detail::makeArena(64u * 1024u);
    arena->source = text;
    XmlTreeBuilder builder(*arena, false, legacyReferences(xmlSimple::protocolInUse()));
    builder.onRecord = &record;
    auto read = builder.run();
    if (!read.ok())
        return Read::failure(read.error());
    if (!builder.hasTop)
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(builder.firstTop));
}

namespace {

dev::Result<XmlNodePtr> parseMoved(std::string&& text, bool lenient)
{
    if (auto refused = refuseSize(text.size(), lenient))
        return std::move(*refused);
    auto arena = xmlnode_detail::makeArena(text.size() * 3);
    arena->adoptSource(std::move(text));
    return parseOwned(std::move(arena), lenient);
}

} // namespace

dev::Result<XmlNodePtr> XmlParser::loadFile(std::string_view fileName, dev::Folder folder, bool lenient) const
{
    if (!dev::hasPlatform()) {
        appPrint("XmlParser: no file system to read " + std::string(fileName));
        return XmlNodePtr();
    }
    auto content = dev::files().read(folder, fileName);
    if (!content) {
        appPrint(content.error());
        return XmlNodePtr();
    }
    return parseMoved(std::move(*content), lenient);
}

// ---- module ----

namespace xmlSimple {

XmlParser newParser()
{
    return XmlParser();
}

XmlNodePtr newNode(std::optional<std::string_view> name)
{
    auto arena = xmlnode_detail::makeArena(256);
    XmlNode* node = arena->newNode();
    node->setName(name);
    return XmlNodePtr(arena, node);
}

void setProtocolSource(ProtocolSource source)
{
    protocolSourceSlot() = std::move(source);
}

double protocolInUse()
{
    auto& source = protocolSourceSlot();
    return source ? source() : 3.3;
}

std::size_t releaseKeptMemory()
{
    return xmlnode_detail::BlockCache::local().releaseAll();
}

} // namespace xmlSimple
