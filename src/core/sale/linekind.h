#pragma once
// The kind of a sale line (`tSaleItem::file`) and of a request to `AddToSale`
// (`tAddToSaleArgs::szType`). The program compares kinds only as `tLineKind`; the words
// are what the journal, the keyboard files and the dialogs' callback values carry, and a
// kind becomes a word, or a word a kind, only where it crosses one of those borders.
//
// Only the standard library is used here, so the block can move with the sale records.
#include <string>
#include <string_view>
#include <utility>

enum class tLineKind {
    // Of a word that names no kind, read from outside, and of a record not given a kind;
    // AddToSale adds nothing for it.
    Unknown,
    PLU,
    Message,
    PresetMessage,
    CategoryShift,
    DiscountAmount,
    DiscountPercent,
    Defer,
    Substitute,
    // A deferred course of the reopened check that the clerk has now served.
    UsedDefer,
    ListPlaceholder,
    // An offer the till applied to a reopened table or check.
    MixMatch,
    // Requests only: they ask for a line through a chooser, and no line carries them.
    ListPLU,
    PLUNumber,
};

inline constexpr std::pair<tLineKind, std::string_view> kLineKindWords[] = {
    { tLineKind::PLU, "PLU" },
    { tLineKind::Message, "Message" },
    { tLineKind::PresetMessage, "PresetMessage" },
    { tLineKind::CategoryShift, "CategoryShift" },
    { tLineKind::DiscountAmount, "DiscountAmount" },
    { tLineKind::DiscountPercent, "DiscountPercent" },
    { tLineKind::Defer, "DEFER" },
    { tLineKind::Substitute, "SUBSTITUTE" },
    { tLineKind::UsedDefer, "USEDDEFER" },
    { tLineKind::ListPlaceholder, "ListPlaceholder" },
    { tLineKind::MixMatch, "MixMatch" },
    { tLineKind::ListPLU, "ListPLU" },
    { tLineKind::PLUNumber, "PLUNumber" },
};

// The word of a kind; empty for Unknown, which no word names.
inline std::string lineKindWord(tLineKind kind)
{
    for (const auto& [k, word] : kLineKindWords)
        if (k == kind)
            return std::string(word);
    return {};
}

// The kind a word names, spelt exactly; Unknown for any other word.
constexpr tLineKind lineKindFromWord(std::string_view word)
{
    for (const auto& [kind, w] : kLineKindWords)
        if (w == word)
            return kind;
    return tLineKind::Unknown;
}
