#pragma once
// The XML node reader and writer: turns a till reply, a cached reply or the settings file
// into a tree of XmlNode, and escapes text for the messages sent to the till.
//
// A parsed tree lives in one block of memory owned by its document node; every node of it
// stays valid while any XmlNodePtr into the tree is held. Names, values and attribute texts
// are views into that memory.
#include "device/files.h"
#include "device/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class XmlNode;
using XmlNodePtr = std::shared_ptr<XmlNode>;

namespace xmlnode_detail {
class Arena;
struct NodeIndex;
struct TagEntry;
struct TagMap;
} // namespace xmlnode_detail

struct XmlProperty {
    std::string_view name;
    std::string_view value;
};

// The children of a node, or its children of one tag, in order.
class XmlNodeRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = XmlNode;
        using difference_type = std::ptrdiff_t;
        using pointer = const XmlNode*;
        using reference = const XmlNode&;
        iterator() = default;
        iterator(const XmlNode* node, int mode, std::string_view tag) : m_node(node), m_mode(mode), m_tag(tag) {}
        reference operator*() const { return *m_node; }
        pointer operator->() const { return m_node; }
        iterator& operator++();
        iterator operator++(int)
        {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return m_node == other.m_node; }

    private:
        const XmlNode* m_node = nullptr;
        int m_mode = 0;
        std::string_view m_tag;
    };

    // How the range steps: every sibling, the next of the same tag through the parent's
    // index, or the siblings whose tag matches.
    enum Mode { Siblings = 0, SameTag = 1, Filtered = 2 };

    XmlNodeRange() = default;
    XmlNodeRange(const XmlNode* first, std::size_t count, Mode mode, std::string_view tag = {})
        : m_first(first), m_count(count), m_mode(mode), m_tag(tag) {}
    iterator begin() const { return iterator(m_first, m_mode, m_tag); }
    iterator end() const { return iterator(); }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const XmlNode* front() const { return m_first; }
    // The nodes at random access.
    std::vector<const XmlNode*> toVector() const;

private:
    const XmlNode* m_first = nullptr;
    std::size_t m_count = 0;
    Mode m_mode = Siblings;
    std::string_view m_tag;
};

class XmlNode {
public:
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Absent for the document node.
    std::optional<std::string_view> name() const;
    void setName(std::optional<std::string_view> name);

    // The element's own text: its runs of text outside child elements, decoded and joined.
    // Absent when it has none.
    std::optional<std::string_view> value() const;
    void setValue(std::optional<std::string_view> value);
    // The value, or "" when absent.
    std::string_view text() const { return m_valueData ? std::string_view(m_valueData, m_valueSize) : std::string_view(); }

    XmlNodeRange children() const;
    std::size_t numChildren() const { return m_numChildren; }
    // Appends a node that is in no tree yet (a new node, or a document node), and enters it
    // in the lookup by tag. A node that already has a parent, or would become its own
    // ancestor, is refused.
    bool addChild(const XmlNodePtr& node);

    std::span<const XmlProperty> properties() const { return {m_props, m_numProps}; }
    std::size_t numProperties() const { return m_numProps; }
    void addProperty(std::string_view name, std::string_view value);

    // Lookup by tag (case-sensitive). child: the only child of that tag, or the first when
    // the tag repeats; all: every child of that tag in order; isList: the tag repeats.
    const XmlNode* child(std::string_view tag) const;
    XmlNodeRange all(std::string_view tag) const;
    bool isList(std::string_view tag) const { return all(tag).size() > 1; }
    bool has(std::string_view tag) const { return child(tag) != nullptr; }

    // Lookup by attribute, with or without the leading "@". attr: the text, the first one
    // when the attribute repeats; attrList: every text in order.
    std::optional<std::string_view> attr(std::string_view name) const;
    std::vector<std::string_view> attrList(std::string_view name) const;
    bool attrIsList(std::string_view name) const { return attrList(name).size() > 1; }

private:
    friend class xmlnode_detail::Arena;
    friend class XmlNodeRange::iterator;
    friend struct XmlTreeBuilder;
    explicit XmlNode(xmlnode_detail::Arena* arena) : m_arena(arena) {}

    xmlnode_detail::TagEntry* findEntry(std::string_view tag) const;
    xmlnode_detail::NodeIndex* indexed();
    void index(XmlNode* child);
    // Appends a child after `last`, the node's last child (none when it has no children).
    void link(XmlNode* child, XmlNode* last);
    void linkIndexed(XmlNode* child);
    XmlNode* lastChild() const;
    std::string_view nameView() const { return {m_nameData, m_nameSize}; }
    void setNameView(std::string_view name)
    {
        m_nameData = name.data();
        m_nameSize = static_cast<std::uint32_t>(name.size());
    }
    void setValueView(std::string_view value)
    {
        m_valueData = value.data();
        m_valueSize = static_cast<std::uint32_t>(value.size());
    }

    // A parse makes one of these for every element, so it is kept small: a name or value is
    // absent while its pointer is null, and what only a node with many children or with
    // attributes added one by one needs lives apart, in its index.
    xmlnode_detail::Arena* m_arena;
    const char* m_nameData = nullptr;
    const char* m_valueData = nullptr;
    std::uint32_t m_nameSize = 0;
    std::uint32_t m_valueSize = 0;
    std::uint32_t m_numChildren = 0;
    std::uint32_t m_numProps = 0;
    XmlNode* m_parent = nullptr;
    XmlNode* m_firstChild = nullptr;
    XmlNode* m_nextSibling = nullptr;
    XmlNode* m_nextSameTag = nullptr;
    XmlProperty* m_props = nullptr;
    xmlnode_detail::NodeIndex* m_index = nullptr;
};

// The reader's operations; it keeps no state between calls, so one object serves any
// number of parses.
class XmlParser {
public:
    // Text placed inside an attribute or an element of a message.
    std::string ToXmlString(std::string_view text) const;
    // The same, with line breaks as decimal references (print data).
    std::string ToSocketXmlString(std::string_view text) const;
    // Decodes references and the five named entities, in one pass. Below protocol 2.5 a
    // reference to 128 gives the euro sign; the protocol is the one in use
    // (xmlSimple::protocolInUse) unless given.
    std::string FromXmlString(std::string_view text) const;
    std::string FromXmlString(std::string_view text, double protocol) const;
    // Adds every attribute found in the text to the node.
    void ParseArgs(XmlNode& node, std::string_view attributes) const;
    // The document node. Strict: malformed text is an error value carrying the fault.
    // Lenient: never an error; the parse stops at the first fault, prints it and gives the
    // node current at that moment (absent after a closing tag with nothing open).
    dev::Result<XmlNodePtr> ParseXmlText(std::string_view text, bool lenient = false) const;
    // Reads a large reply one record at a time, holding no whole tree: every element
    // directly inside a top-level element is handed to `record` with that top-level element
    // (its name, attributes and text so far; no children) as soon as it closes, and is gone
    // once the call returns. Strict: malformed text is an error value, found only when
    // it is reached, so records before the fault have been handed out; the caller drops what
    // it built from them. Otherwise the name of the first top-level element, absent when
    // there is none.
    using RecordHandler = std::function<void(const XmlNode& top, const XmlNode& record)>;
    dev::Result<std::optional<std::string>> ReadRecords(std::string_view text, const RecordHandler& record) const;
    // The document node of a file's content; absent (not an error) when the file cannot be
    // read, after printing why.
    dev::Result<XmlNodePtr> loadFile(std::string_view fileName, dev::Folder folder = dev::Folder::Resources,
                                     bool lenient = false) const;
};

namespace xmlSimple {

XmlParser newParser();
// A node in no tree: with a name, or a document node without one.
XmlNodePtr newNode(std::optional<std::string_view> name = std::nullopt);

// The till protocol version in use, which gates the decoding of references. globaldata
// installs a source reading Globals.nProtocolInUse; without one it is 3.3.
using ProtocolSource = std::function<double()>;
void setProtocolSource(ProtocolSource source);
double protocolInUse();

// Hands back the memory that freed trees left for the next parse; the bytes it held.
std::size_t releaseKeptMemory();

} // namespace xmlSimple
