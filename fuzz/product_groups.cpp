// Fuzzes the product-group reader: the records read from a text record by record are those
// converted from the text's tree, and a text either reader refuses is refused by both.
#include "core/lib/appprint.h"
#include "core/lib/libtrace.h"
#include "core/programming/productgroups.h"
#include "core/xml/xmlSimple.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool sameText(std::optional<std::string_view> a, std::optional<std::string_view> b)
{
    return a == b;
}

bool sameTables(const tGroups& a, const tGroups& b)
{
    if (a.PRODUCTGROUPS() != b.PRODUCTGROUPS() || a.groups().size() != b.groups().size())
        return false;
    for (std::size_t g = 0; g < a.groups().size(); ++g) {
        const tProductGroup x = a.groups()[g], y = b.groups()[g];
        if (!sameText(x.name(), y.name()) || !sameText(x.number(), y.number()) || !sameText(x.backcolour(), y.backcolour())
            || !sameText(x.textcolour(), y.textcolour()) || x.numChildren() != y.numChildren())
            return false;
        for (std::size_t k = 0; k < x.numChildren(); ++k) {
            const tGroupKey p = x.child(k), q = y.child(k);
            if (p.kind() != q.kind() || p.number() != q.number() || p.staysUntilEsc() != q.staysUntilEsc()
                || !sameText(p.text(), q.text()) || !sameText(p.backcolour(), q.backcolour())
                || !sameText(p.textcolour(), q.textcolour()))
                return false;
        }
    }
    return true;
}

// Whether every close tag is a name and then ">" (blanks allowed before it). The tree
// reader forgives damaged close tags in ways the record reader does not; on such a text
// both must only agree on accepting it.
bool closeTagsWellFormed(std::string_view text)
{
    for (std::size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 2)) {
        std::size_t i = at + 2;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '-'
                                   || text[i] == '.' || text[i] == ':'))
            ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i == at + 2 || i >= text.size() || text[i] != '>')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (setPrintSink([](std::string_view) {}), lib::appDebug(false), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    tGroups fromText;
    auto read = groupsFromReplyText(text, fromText);
    auto tree = xmlSimple::newParser().ParseXmlText(text);
    if (read.ok() != tree.ok())
        std::abort();
    if (!tree.ok() || !*tree || !closeTagsWellFormed(text))
        return 0;
    if (!sameTables(fromText, groupsFromReply(**tree)))
        std::abort();
    return 0;
}
