/*
 * Parses tagged text into a tree of nodes that callers can search and extend. The parser puts the
 * text into an arena, and XmlTreeBuilder walks it once from tag to tag, keeping the open elements
 * on a stack and linking an element to its parent when it closes. Names and undecoded values are
 * views into that text; decoded ones are copied into the arena's pool. A handle shares ownership
 * of the arena, so one handle is enough to keep the whole tree alive. Strict faults come back as
 * errors; lenient ones are printed and give the innermost open element or an empty handle.
 */
#include "modules/xml.h"

#include "device/platform.h"
#include "modules/appprint.h"
#include "modules/xmltext.h"

#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <new>
#include <unordered_map>

namespace xmlnode_detail {

// The children of one node that share a tag: the two ends of their m_nextSameTag chain and its
// length. Entries of a node also form a list of their own through next.
struct TagEntry {
    std::string_view tag;
    XmlNode* first;
    XmlNode* last;
    std::uint32_t count;
    TagEntry* next;
};

// The map takes its buckets and nodes from the arena's pool. That is why it can live there
// although its destructor is not run.
struct TagMap {
    explicit TagMap(std::pmr::memory_resource* resource) : map(resource) {}
    std::pmr::unordered_map<std::string_view, TagEntry*> map;
};

// The memory of one tree: the source text, every node and every decoded text. Nothing in
// it is freed on its own; the whole block goes when the last handle into the tree goes.
class Arena {
public:
    // The pool needs a first size above zero; a hint of 256 is raised to 1024.
    explicit Arena(std::size_t sizeHint) : m_pool(std::max<std::size_t>(sizeHint, 1024)) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    std::string source;

    // Objects placed in the pool are not destroyed one by one, so a type made here must not own
    // memory outside the pool.
    XmlNode* newNode() { return new (m_pool.allocate(sizeof(XmlNode), alignof(XmlNode))) XmlNode(this); }

    template <typename T, typename... Args>
    T* make(Args&&... args)
    {
        return new (m_pool.allocate(sizeof(T), alignof(T))) T {std::forward<Args>(args)...};
    }

    // The storage is uninitialised and the caller fills it before reading. A count of 0 still
    // takes room for one element.
    template <typename T>
    T* array(std::size_t count)
    {
        return static_cast<T*>(m_pool.allocate(sizeof(T) * std::max<std::size_t>(count, 1), alignof(T)));
    }

    char* chars(std::size_t n) { return static_cast<char*>(m_pool.allocate(std::max<std::size_t>(n, 1), 1)); }

    std::string_view store(std::string_view s)
    {
        // An empty text still gets one byte, so the view returned has a pointer; the copy is
        // skipped because the pointer of an empty view may be null.
        char* p = chars(s.size());
        if (!s.empty())
            std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

    std::string_view concat(std::string_view a, std::string_view b)
    {
        char* p = chars(a.size() + b.size());
        if (!a.empty())
            std::memcpy(p, a.data(), a.size());
        if (!b.empty())
            std::memcpy(p + a.size(), b.data(), b.size());
        return {p, a.size() + b.size()};
    }

    std::pmr::memory_resource* resource() { return &m_pool; }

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
    std::pmr::monotonic_buffer_resource m_pool;
    std::vector<std::shared_ptr<Arena>> m_adopted;
    // Weak, because a shared pointer to itself would keep the arena alive for good.
    std::weak_ptr<Arena> m_self;
};

std::shared_ptr<Arena> makeArena(std::size_t sizeHint)
{
    // The arena can learn its own shared pointer only after make_shared has returned, so self()
    // gives nothing before setSelf has run.
    auto arena = std::make_shared<Arena>(sizeHint);
    arena->setSelf(arena);
    return arena;
}

} // namespace xmlnode_detail

using xmlnode_detail::Arena;
using xmlnode_detail::TagEntry;
using xmlnode_detail::TagMap;

namespace {

// Past this many distinct tags a node's lookup switches from a list to a hash map.
constexpr std::uint32_t kListLookupLimit = 8;

// The slot is made at its first use, so a source can be set during static initialisation whatever
// the order of the source files.
xml::ProtocolSource& protocolSourceSlot()
{
    static xml::ProtocolSource source;
    return source;
}

// Protocol 2.4 still reads reference 128 as the euro sign; 2.5 and the default 3.3 do not.
bool legacyReferences(double protocol)
{
    return protocol < 2.5;
}

// Takes off one leading "@", so "@id" and "id" find the same attribute.
std::string_view stripAt(std::string_view name)
{
    if (!name.empty() && name.front() == '@')
        name.remove_prefix(1);
    return name;
}

} // namespace

// ---- XmlNodeRange ----

XmlNodeRange::iterator& XmlNodeRange::iterator::operator++()
{
    // A range from all() follows the same-tag chain, one from children() the sibling chain; both
    // end at null.
    m_node = m_sameTag ? m_node->m_nextSameTag : m_node->m_nextSibling;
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
    if (!m_hasName)
        return std::nullopt;
    return m_name;
}

// Set the name before the node is linked: link() files the child under the name it has then, and
// nothing here files it again. The earlier name's bytes stay in the pool.
void XmlNode::setName(std::optional<std::string_view> name)
{
    m_hasName = name.has_value();
    m_name = name ? m_arena->store(*name) : std::string_view();
}

// The flag keeps "no value" apart from an empty value, which the view alone could not show.
std::optional<std::string_view> XmlNode::value() const
{
    if (!m_hasValue)
        return std::nullopt;
    return m_value;
}

void XmlNode::setValue(std::optional<std::string_view> value)
{
    m_hasValue = value.has_value();
    m_value = value ? m_arena->store(*value) : std::string_view();
}

XmlNodeRange XmlNode::children() const
{
    return XmlNodeRange(m_firstChild, m_numChildren, false);
}

// Looks in the map once the node has one, otherwise along the entry list. A tag has one entry at
// most, so the order of the list does not matter.
TagEntry* XmlNode::findEntry(std::string_view tag) const
{
    if (m_map) {
        auto it = m_map->map.find(tag);
        return it == m_map->map.end() ? nullptr : it->second;
    }
    for (TagEntry* e = m_entries; e; e = e->next)
        if (e->tag == tag)
            return e;
    return nullptr;
}

// Appends a child that must have no parent yet; the callers see to that. Children a, b, a give the
// entries a with count 2 and b with count 1, and the first a points to the second through
// m_nextSameTag. An unnamed child is reached through children() only.
void XmlNode::link(XmlNode* child)
{
    child->m_parent = this;
    if (m_lastChild)
        m_lastChild->m_nextSibling = child;
    else
        m_firstChild = child;
    m_lastChild = child;
    ++m_numChildren;
    if (!child->m_hasName)
        return;
    if (TagEntry* e = findEntry(child->m_name)) {
        e->last->m_nextSameTag = child;
        e->last = child;
        ++e->count;
        return;
    }
    // The new entry goes to the head of the list. Its tag is a view of the child's name, so it
    // stays valid as long as the arena memory behind that name.
    TagEntry* e = m_arena->make<TagEntry>(child->m_name, child, child, 1u, m_entries);
    m_entries = e;
    ++m_numEntries;
    if (m_map) {
        m_map->map.emplace(e->tag, e);
    } else if (m_numEntries > kListLookupLimit) {
        // The ninth distinct tag brings the map, filled from the whole list including the entry
        // just added. From then on new entries go into both.
        m_map = m_arena->make<TagMap>(m_arena->resource());
        for (TagEntry* it = m_entries; it; it = it->next)
            m_map->map.emplace(it->tag, it);
    }
}

bool XmlNode::addChild(const XmlNodePtr& node)
{
    if (!node || node->m_parent)
        return false;
    // Walking up from this node refuses the node itself and its ancestors, which would close the
    // tree into a loop.
    for (const XmlNode* up = this; up; up = up->m_parent)
        if (up == node.get())
            return false;
    // A node made elsewhere keeps its memory in its own arena, so this tree takes a share in that
    // arena before it points into it.
    if (node->m_arena != m_arena)
        m_arena->adopt(node->m_arena->self());
    link(node.get());
    return true;
}

void XmlNode::addProperty(std::string_view name, std::string_view value)
{
    // Room goes 0, 4, 8, 16. A parsed node starts with exactly as much room as it has attributes,
    // so with 3 its first addition makes room for 6. The old array stays in the pool.
    if (m_numProps == m_capProps) {
        std::uint32_t cap = m_capProps ? m_capProps * 2 : 4;
        auto* grown = m_arena->array<XmlProperty>(cap);
        std::copy(m_props, m_props + m_numProps, grown);
        m_props = grown;
        m_capProps = cap;
    }
    m_props[m_numProps++] = XmlProperty {m_arena->store(name), m_arena->store(value)};
}

const XmlNode* XmlNode::child(std::string_view tag) const
{
    TagEntry* e = findEntry(tag);
    return e ? e->first : nullptr;
}

XmlNodeRange XmlNode::all(std::string_view tag) const
{
    TagEntry* e = findEntry(tag);
    return e ? XmlNodeRange(e->first, e->count, true) : XmlNodeRange();
}

// With a repeated attribute name the first one wins; attrList gives them all in order.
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
    Arena& arena;
    bool lenient;
    bool legacyEuro;
    // Reused from element to element to save allocations; the contents hold only until the next
    // element or decoding.
    std::vector<XmlProperty> scratchProps = {};
    std::string scratchText = {};
    // The open elements, the document at the bottom. An element whose text comes in more
    // than one run gathers it in its level's buffer until it closes, so joining stays linear.
    std::vector<XmlNode*> stack = {};
    std::vector<std::string> pending = {};
    std::vector<bool> hasPending = {};

    // Text without "&" is returned as the view it came in, so arena.source must not change while
    // the tree lives. Decoded text is copied to the arena because the scratch buffer is
    // overwritten next time.
    std::string_view decoded(std::string_view raw)
    {
        if (!xmltext::needsDecoding(raw))
            return raw;
        scratchText.clear();
        xmltext::appendDecoded(scratchText, raw, legacyEuro);
        return arena.store(scratchText);
    }

    void push(XmlNode* node)
    {
        stack.push_back(node);
        // The buffers grow to the deepest level reached and are kept after a pop, so a later
        // element at that level reuses their capacity.
        if (pending.size() < stack.size()) {
            pending.emplace_back();
            hasPending.push_back(false);
        }
        hasPending[stack.size() - 1] = false;
    }

    // Settles the text of the level's element.
    void settle(std::size_t level)
    {
        if (!hasPending[level])
            return;
        stack[level]->m_value = arena.store(pending[level]);
        hasPending[level] = false;
    }

    void settleAll()
    {
        for (std::size_t level = 0; level < stack.size(); ++level)
            settle(level);
    }

    XmlNode* pop()
    {
        // The gathered text is written before the element leaves the stack, since its level's
        // buffer then belongs to the next element.
        settle(stack.size() - 1);
        XmlNode* node = stack.back();
        stack.pop_back();
        return node;
    }

    void appendText(std::string_view raw)
    {
        std::size_t level = stack.size() - 1;
        XmlNode* node = stack[level];
        // The first run becomes the value directly, and a buffer is used only from the second run
        // on. In <a>x<b/>y &amp; z</a> the value is first "x"; the second run copies it to the
        // buffer and makes it "xy & z", which settle() stores when a closes.
        if (!node->m_hasValue) {
            node->m_value = decoded(raw);
            node->m_hasValue = true;
            return;
        }
        std::string& buffer = pending[level];
        if (!hasPending[level]) {
            buffer.assign(node->m_value);
            hasPending[level] = true;
        }
        if (xmltext::needsDecoding(raw))
            xmltext::appendDecoded(buffer, raw, legacyEuro);
        else
            buffer.append(raw);
    }

    XmlNode* makeElement(std::string_view name, std::string_view args)
    {
        XmlNode* node = arena.newNode();
        node->m_name = name;
        node->m_hasName = true;
        // Without an equals sign no attribute can match, so the scan is spared.
        if (args.find('=') == std::string_view::npos)
            return node;
        scratchProps.clear();
        xmltext::scanAttributes(args, [&](std::string_view attrName, std::string_view raw) {
            scratchProps.push_back(XmlProperty {attrName, decoded(raw)});
        });
        // The attributes are gathered in the scratch list first because their number, and so the
        // size of the array, is known only after the scan.
        if (!scratchProps.empty()) {
            auto n = static_cast<std::uint32_t>(scratchProps.size());
            node->m_props = arena.array<XmlProperty>(n);
            std::copy(scratchProps.begin(), scratchProps.end(), node->m_props);
            node->m_numProps = node->m_capProps = n;
        }
        return node;
    }

    // A fault: an error value in strict mode, the given node after printing in lenient mode.
    dev::Result<XmlNodePtr> fault(std::string message, XmlNode* current)
    {
        if (!lenient)
            return dev::Result<XmlNodePtr>::failure(std::move(message));
        appPrint(message);
        // Open elements may still have text in their buffers. They are linked on closing, so the
        // node returned here has its closed children but no parent yet.
        settleAll();
        if (!current)
            return XmlNodePtr();
        return XmlNodePtr(arena.self(), current);
    }

    dev::Result<XmlNodePtr> run()
    {
        const std::string& src = arena.source;
        const char* s = src.data();
        const std::size_t n = src.size();
        XmlNode* document = arena.newNode();
        stack.reserve(64);
        // The unnamed document stays at the bottom of the stack, so a stack of one means that no
        // element is open.
        push(document);

        std::size_t pos = 0;
        std::size_t textStart = 0;
        while (pos < n) {
            const void* hit = std::memchr(s + pos, '<', n - pos);
            if (!hit)
                break;
            std::size_t lt = static_cast<const char*>(hit) - s;
            std::size_t p = lt + 1;
            bool closing = p < n && s[p] == '/';
            if (closing)
                ++p;
            std::size_t nameStart = p;
            while (p < n && xmltext::isNameChar(static_cast<unsigned char>(s[p]), true))
                ++p;
            if (p == nameStart) {
                // The start of the text run is left alone, so in "a < b <c/>" the run before c is
                // "a < b ". A "<?" or "<!" is kept as text in the same way.
                pos = lt + 1;  // not a tag: stays part of the text
                continue;
            }
            // The first ">" ends the tag, also between quotes, so an attribute value has to carry
            // it as a reference.
            const void* gtHit = std::memchr(s + p, '>', n - p);
            if (!gtHit)
                break;  // no tag can follow: the rest is trailing text
            std::size_t gt = static_cast<const char*>(gtHit) - s;
            std::string_view name(s + nameStart, p - nameStart);
            // For "<a/>" p is 2 and gt is 3: the slash before ">" marks the element as empty and
            // is left out of the arguments.
            bool empty = gt > p && s[gt - 1] == '/';
            std::string_view args(s + p, (empty ? gt - 1 : gt) - p);

            std::string_view run(s + textStart, lt - textStart);
            // Runs of white space alone are dropped; other runs keep the spaces around them.
            if (!run.empty() && !xmltext::isOnlySpace(run))
                appendText(run);
            pos = textStart = gt + 1;

            if (empty) {
                stack.back()->link(makeElement(name, args));
            } else if (!closing) {
                // The stack counts the document too, so 256 elements can be open and the 257th is
                // refused.
                if (stack.size() > xmltext::kMaxDepth)
                    return fault("XmlParser: too deeply nested at " + std::string(name), stack.back());
                push(makeElement(name, args));
            } else {
                XmlNode* popped = pop();
                // An empty stack means the document itself was popped, so the closing tag had no
                // open element.
                if (stack.empty())
                    return fault("XmlParser: nothing to close with " + std::string(name), nullptr);
                if (popped->m_name != name)
                    return fault("XmlParser: trying to close " + std::string(popped->m_name) + " with " +
                                     std::string(name),
                                 stack.back());
                stack.back()->link(popped);
            }
        }
        // Text after the last tag is not added to any node.
        if (stack.size() > 1)
            return fault("XmlParser: unclosed " + std::string(stack.back()->m_name), stack.back());
        settleAll();
        return XmlNodePtr(arena.self(), document);
    }
};

namespace {

dev::Result<XmlNodePtr> tooLarge(bool lenient)
{
    std::string message = "XmlParser: text too large";
    if (!lenient)
        return dev::Result<XmlNodePtr>::failure(message);
    appPrint(message);
    return XmlNodePtr();
}

// The arena is held by value so that self() can still lock it during the run. The protocol is
// asked once, which keeps one rule for references throughout a text.
dev::Result<XmlNodePtr> parseOwned(std::shared_ptr<Arena> arena, bool lenient)
{
    XmlTreeBuilder builder {*arena, lenient, legacyReferences(xml::protocolInUse())};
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
    return FromXmlString(text, xml::protocolInUse());
}

std::string XmlParser::FromXmlString(std::string_view text, double protocol) const
{
    return xmltext::decode(text, legacyReferences(protocol));
}

// Adds to the attributes the node already has. The decoded string is a temporary, which
// addProperty copies into the arena.
void XmlParser::ParseArgs(XmlNode& node, std::string_view attributes) const
{
    bool legacy = legacyReferences(xml::protocolInUse());
    xmltext::scanAttributes(attributes, [&](std::string_view name, std::string_view raw) {
        node.addProperty(name, xmltext::decode(raw, legacy));
    });
}

dev::Result<XmlNodePtr> XmlParser::ParseXmlText(std::string_view text, bool lenient) const
{
    if (text.size() > xmltext::kMaxTextBytes)
        return tooLarge(lenient);
    // The pool starts at one and a half times the text, 1500 bytes for 1000; the source string
    // lies outside it.
    auto arena = xmlnode_detail::makeArena(text.size() + text.size() / 2);
    arena->source.assign(text);
    return parseOwned(std::move(arena), lenient);
}

namespace {

dev::Result<XmlNodePtr> parseMoved(std::string&& text, bool lenient)
{
    if (text.size() > xmltext::kMaxTextBytes)
        return tooLarge(lenient);
    auto arena = xmlnode_detail::makeArena(text.size() + text.size() / 2);
    // The text is moved before parsing starts, because the views made by the parser must point at
    // its final place.
    arena->source = std::move(text);
    return parseOwned(std::move(arena), lenient);
}

} // namespace

// A missing platform or a failed read is printed and gives an empty handle even in strict mode, so
// callers have to check the handle as well as the result.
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

namespace xml {

XmlParser newParser()
{
    return XmlParser();
}

// The node gets an arena of its own; addChild later ties that arena to the one of the new parent.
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

// Without a source the protocol counts as 3.3, which leaves the old euro reading off.
double protocolInUse()
{
    auto& source = protocolSourceSlot();
    return source ? source() : 3.3;
}

} // namespace xml
