#include "core/programming/compacttext.h"

#include <limits>
#include <new>

void tCompactText::assign(std::string_view text)
{
    if (text.size() <= kInlineCapacity) {
        setInline(text);
        return;
    }
    // No reply holds a single text of 4 GB; the length field is kept to 32 bits to save room.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max()));
    char* block = static_cast<char*>(::operator new(sizeof size + size));
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, text.data(), size);
    std::memcpy(m_raw, &block, sizeof block);
}
