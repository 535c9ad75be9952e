/*
 * Turns a reply's product groups into flat tables and serves them through light views. The builder
 * appends one record per group and one per key, and puts their texts in a shared pool where equal
 * texts are stored once. Groups refer to keys by first index and count, and records refer to texts
 * by offset, so a view needs just a table pointer and an index. One entry point walks a parsed
 * tree; the other reads the text record by record and turns to the tree when the records cannot
 * settle the answer. Both end in the builder's finish, which hands over the table.
 */
#include "core/programming/productgroups.h"

#include "core/lib/lib.h"
#include "core/xml/xmlSimple.h"

#include <charconv>
#include <cstring>

namespace {

constexpr const char* kTag = "PROGRAMMING";

// Matching is exact and case-sensitive. A node without a name is kept apart from one whose name is
// not listed here.
tGroupKeyKind kindOf(std::optional<std::string_view> name)
{
    if (!name)
        return tGroupKeyKind::Unnamed;
    if (*name == "PRODUCT")
        return tGroupKeyKind::Product;
    if (*name == "LISTPLU")
        return tGroupKeyKind::ListPLU;
    if (*name == "PLUNUMBER")
        return tGroupKeyKind::PLUNumber;
    return tGroupKeyKind::Other;
}

// The whole text as a decimal integer, or nothing.
std::optional<long long> wholeNumber(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Stopping early counts as failure: "12a" parses 12 but leaves the end at the "a", so it gives
    // nothing. Empty text, a leading space or plus sign, and a value too large for long long give
    // nothing too.
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

} // namespace

// ---- the text pool ----

std::optional<std::string_view> tTextPool::at(Ref ref) const
{
    if (ref == kAbsent)
        return std::nullopt;
    std::uint32_t size = 0;
    // The length is copied out because entries follow each other without padding, so the offset
    // need not be aligned for a 32-bit read.
    std::memcpy(&size, m_text.data() + ref, sizeof size);
    return std::string_view(m_text.data() + ref + sizeof size, size);
}

// Returns the byte offset of a length-prefixed entry. In an empty pool "ab" gets 0 and takes six
// bytes, so the next new text gets 6. An empty text has an entry of its own and stays distinct
// from an absent one. The map must always be the one filled along with this pool, or its offsets
// point at other texts.
tTextPool::Ref tTextPool::add(std::optional<std::string_view> text, std::unordered_map<std::string, Ref>& seen)
{
    if (!text)
        return kAbsent;
    // The absent mark only holds the place until the real offset is stored below.
    auto [it, added] = seen.try_emplace(std::string(*text), kAbsent);
    if (!added)
        return it->second;
    // A reply is at most xmltext::kMaxTextBytes long, so its texts stay far inside the
    // handles' reach.
    const Ref ref = static_cast<Ref>(m_text.size());
    const auto size = static_cast<std::uint32_t>(text->size());
    m_text.append(reinterpret_cast<const char*>(&size), sizeof size);
    m_text.append(*text);
    it->second = ref;
    return ref;
}

// ---- the views ----

tGroupKeyKind tGroupKey::kind() const
{
    // The record is looked up through the table pointer on each call, so the table must outlive
    // the view and stay where it is.
    return m_table->m_keys[m_index].kind;
}

std::optional<long long> tGroupKey::number() const
{
    const auto& key = m_table->m_keys[m_index];
    if (!key.hasNumber)
        return std::nullopt;
    // Joins the halves that addGroup split. A stored -1 is two halves of all one bits and comes
    // back as -1.
    const std::uint64_t bits = (static_cast<std::uint64_t>(key.numberHigh) << 32) | key.numberLow;
    return static_cast<long long>(bits);
}

std::optional<bool> tGroupKey::staysUntilEsc() const
{
    switch (m_table->m_keys[m_index].staysUntilEsc) {
    case 1: return false;
    case 2: return true;
    default: return std::nullopt;
    }
}

std::optional<std::string_view> tGroupKey::text() const
{
    return m_table->m_texts.at(m_table->m_keys[m_index].text);
}

std::optional<std::string_view> tGroupKey::backcolour() const
{
    return m_table->m_texts.at(m_table->m_keys[m_index].backcolour);
}

std::optional<std::string_view> tGroupKey::textcolour() const
{
    return m_table->m_texts.at(m_table->m_keys[m_index].textcolour);
}

std::optional<std::string_view> tProductGroup::name() const
{
    return m_table->m_texts.at(m_table->m_groups[m_index].name);
}

std::optional<std::string_view> tProductGroup::number() const
{
    return m_table->m_texts.at(m_table->m_groups[m_index].number);
}

std::optional<std::string_view> tProductGroup::backcolour() const
{
    return m_table->m_texts.at(m_table->m_groups[m_index].backcolour);
}

std::optional<std::string_view> tProductGroup::textcolour() const
{
    return m_table->m_texts.at(m_table->m_groups[m_index].textcolour);
}

std::size_t tProductGroup::numChildren() const
{
    return m_table->m_groups[m_index].numKeys;
}

tGroupKey tProductGroup::child(std::size_t i) const
{
    // The index is not checked and must be below numChildren(). With a first key of 5, child 2 is
    // key 7; an index past the count would land in a later group's keys.
    return tGroupKey(m_table, m_table->m_groups[m_index].firstKey + i);
}

std::vector<tGroupKey> tProductGroup::children() const
{
    std::vector<tGroupKey> out;
    out.reserve(numChildren());
    for (std::size_t i = 0; i < numChildren(); ++i)
        out.push_back(child(i));
    return out;
}

tProductGroup tGroupList::iterator::operator*() const
{
    return tProductGroup(m_table, m_index);
}

tProductGroup tGroupList::operator[](std::size_t i) const
{
    return tProductGroup(m_table, i);
}

// ---- building ----

tTextPool::Ref tGroups::Builder::text(std::optional<std::string_view> value)
{
    return m_table.m_texts.add(value, m_seen);
}

void tGroups::Builder::addGroup(const XmlNode& group)
{
    GroupRecord record;
    record.name = text(group.attr("name"));
    record.number = text(group.attr("number"));
    record.backcolour = text(group.attr("backcolour"));
    record.textcolour = text(group.attr("textcolour"));
    // Taken before any key of this group is appended. The loop adds one key per child without a
    // gap, which is what makes first index plus count enough to find them.
    record.firstKey = static_cast<std::uint32_t>(m_table.m_keys.size());
    record.numKeys = static_cast<std::uint32_t>(group.numChildren());
    for (const XmlNode& child : group.children()) {
        KeyRecord key;
        key.kind = kindOf(child.name());
        if (auto n = wholeNumber(child.attr("number"))) {
            const auto bits = static_cast<std::uint64_t>(*n);
            key.numberLow = static_cast<std::uint32_t>(bits);
            key.numberHigh = static_cast<std::uint32_t>(bits >> 32);
            key.hasNumber = true;
        }
        // A missing flag, or one that does not read as a boolean, leaves the field at its initial
        // value; 1 and 2 stand for false and true.
        if (auto flag = child.attr("staysuntilesc"))
            if (auto value = lib::toBoolean(*flag))
                key.staysUntilEsc = *value ? 2 : 1;
        key.text = text(child.attr("text"));
        key.backcolour = text(child.attr("backcolour"));
        key.textcolour = text(child.attr("textcolour"));
        m_table.m_keys.push_back(key);
    }
    m_table.m_groups.push_back(record);
}

tGroups tGroups::Builder::finish()
{
    // Drops the map's own copies of the texts before the tables are trimmed. The table is moved
    // out below, so the builder is spent after this call.
    m_seen.clear();
    m_table.m_groups.shrink_to_fit();
    m_table.m_keys.shrink_to_fit();
    m_table.m_texts.shrink_to_fit();
    return std::move(m_table);
}

tGroups groupsFromReply(const XmlNode& tree)
{
    lib::ScopedTrace trace("groupsFromReply", kTag);
    tGroups::Builder builder;
    // The node passed in may be the element itself or its parent.
    const XmlNode* root = tree.name() == std::optional<std::string_view>("PRODUCTGROUPS") ? &tree : tree.child("PRODUCTGROUPS");
    if (!root)
        return builder.finish();
    builder.notePRODUCTGROUPS();
    for (const XmlNode& group : root->all("PRODUCTGROUP"))
        builder.addGroup(group);
    return builder.finish();
}

dev::Result<std::optional<std::string>> groupsFromReplyText(std::string_view text, tGroups& groups)
{
    lib::ScopedTrace trace("groupsFromReplyText", kTag);
    const XmlParser parser = xmlSimple::newParser();
    tGroups::Builder builder;
    // The groups are those of the first top-level PRODUCTGROUPS, as in a tree of the reply.
    const XmlNode* productGroups = nullptr;
    auto top = parser.ReadRecords(text, [&](const XmlNode& top, const XmlNode& record) {
        // The address only identifies the first such element and is never dereferenced. Groups
        // under a later element of the same name are therefore not added.
        if (!productGroups && top.name() == std::optional<std::string_view>("PRODUCTGROUPS"))
            productGroups = &top;
        if (&top == productGroups && record.name() == std::optional<std::string_view>("PRODUCTGROUP"))
            builder.addGroup(record);
    });
    // On failure the caller's groups are left untouched, since they are assigned only once a whole
    // result exists.
    if (!top.ok())
        return top;
    // Records show no top-level element that has no children. Every PRODUCTGROUPS element
    // opens with this text, so where it stands once and is known to be top-level, the
    // records tell the whole story; where it could be missed (an empty one after another
    // element, or several), which no till sends, the reply's tree decides.
    constexpr std::string_view kOpening = "<PRODUCTGROUPS";
    std::size_t openings = 0;
    // Counting stops at two, as more would not change the decision. A longer element name with
    // this beginning counts too, which at worst costs a tree parse.
    for (std::size_t at = text.find(kOpening); at != std::string_view::npos && openings < 2; at = text.find(kOpening, at + 1))
        ++openings;
    const bool topLevel = productGroups || *top == std::optional<std::string>("PRODUCTGROUPS");
    // A damaged text can also name the element where the tree reader, which forgives more,
    // still makes one of it.
    const bool named = text.find("PRODUCTGROUPS") != std::string_view::npos;
    // With one empty element behind another, the count is 1 but nothing proved it top-level, so
    // the tree is read. With the name nowhere in the text, both tests fail and the result is an
    // empty table.
    if (openings > 1 || (!topLevel && named)) {
        auto tree = parser.ParseXmlText(text);
        if (!tree.ok())
            return dev::Result<std::optional<std::string>>::failure(tree.error());
        // Groups gathered from the records are dropped when there is a tree, so none appears
        // twice.
        groups = *tree ? groupsFromReply(**tree) : builder.finish();
        return top;
    }
    if (topLevel)
        builder.notePRODUCTGROUPS();
    groups = builder.finish();
    return top;
}
