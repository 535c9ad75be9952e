#pragma once
// A product's text in the room of one pointer. The product table holds five texts for each
// of thousands of products, and most of them are empty or a few letters long: a text of up
// to seven bytes lives inside the handle itself, a longer one in a single allocation of its
// exact length. It reads as a std::string_view and converts to a std::string, so a reader
// gets the same text a std::string field gave it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

class tCompactText {
public:
    tCompactText() noexcept { setInline({}); }
    tCompactText(std::string_view text) { assign(text); }
    tCompactText(const std::string& text) : tCompactText(std::string_view(text)) {}
    tCompactText(const char* text) : tCompactText(std::string_view(text)) {}
    tCompactText(const tCompactText& other) { assign(other.view()); }
    tCompactText(tCompactText&& other) noexcept
    {
        std::memcpy(m_raw, other.m_raw, sizeof m_raw);
        other.setInline({});
    }
    ~tCompactText() { release(); }

    tCompactText& operator=(const tCompactText& other)
    {
        if (this != &other)
            *this = other.view();
        return *this;
    }
    tCompactText& operator=(tCompactText&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(m_raw, other.m_raw, sizeof m_raw);
            other.setInline({});
        }
        return *this;
    }
    tCompactText& operator=(std::string_view text)
    {
        // The text may lie in this handle's own storage: keep the old storage until it is copied.
        tCompactText copy(text);
        return *this = std::move(copy);
    }
    tCompactText& operator=(const std::string& text) { return *this = std::string_view(text); }
    tCompactText& operator=(const char* text) { return *this = std::string_view(text); }

    std::string_view view() const
    {
        if (isInline())
            return { reinterpret_cast<const char*>(m_raw) + 1, static_cast<std::size_t>(m_raw[0] >> 1) };
        const char* block = heap();
        std::uint32_t size = 0;
        std::memcpy(&size, block, sizeof size);
        return { block + sizeof size, size };
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }
    bool empty() const { return view().empty(); }
    void clear() { *this = std::string_view(); }
    std::size_t size() const { return view().size(); }

    friend bool operator==(const tCompactText& a, const tCompactText& b) { return a.view() == b.view(); }
    friend bool operator==(const tCompactText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const tCompactText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const tCompactText& a, const char* b) { return a.view() == b; }
    friend std::string operator+(const tCompactText& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string_view a, const tCompactText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const std::string& a, const tCompactText& b) { return a + b.str(); }
    friend std::string operator+(const char* a, const tCompactText& b) { return std::string(a).append(b.view()); }
    // The app's print and trace take a text as it reads.
    friend std::string argText(const tCompactText& text) { return text.str(); }
    friend std::ostream& operator<<(std::ostream& out, const tCompactText& text) { return out << text.view(); }

    // The longest text held inside the handle.
    static constexpr std::size_t kInlineCapacity = 7;

private:
    // Byte 0 is the tag: its low bit is set for an inline text, whose length is in the bits
    // above, and clear for a heap block, whose address is always even. That reading of the
    // pointer's lowest byte needs a little-endian machine.
    static_assert(std::endian::native == std::endian::little);

    bool isInline() const { return (m_raw[0] & 1u) != 0; }
    const char* heap() const
    {
        const char* block = nullptr;
        std::memcpy(&block, m_raw, sizeof block);
        return block;
    }
    void setInline(std::string_view text)
    {
        std::memset(m_raw, 0, sizeof m_raw);
        m_raw[0] = static_cast<unsigned char>((text.size() << 1) | 1u);
        if (!text.empty())
            std::memcpy(m_raw + 1, text.data(), text.size());
    }
    void assign(std::string_view text);
    void release()
    {
        if (!isInline())
            ::operator delete(const_cast<char*>(heap()));
    }

    alignas(void*) unsigned char m_raw[sizeof(void*)];
};
static_assert(sizeof(tCompactText) == sizeof(void*));
