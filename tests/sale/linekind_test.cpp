// Line kinds and their words: the words are the texts the journal, the keyboard files and
// the dialogs' callback values have always carried, so each must stay exactly as spelt.
#include "core/sale/linekind.h"
#include "sale/sale.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct WordCase {
    const char* word;
    tLineKind kind;
};

const WordCase kWords[] = {
    { "PLU", tLineKind::PLU },
    { "Message", tLineKind::Message },
    { "PresetMessage", tLineKind::PresetMessage },
    { "CategoryShift", tLineKind::CategoryShift },
    { "DiscountAmount", tLineKind::DiscountAmount },
    { "DiscountPercent", tLineKind::DiscountPercent },
    { "DEFER", tLineKind::Defer },
    { "SUBSTITUTE", tLineKind::Substitute },
    { "USEDDEFER", tLineKind::UsedDefer },
    { "ListPlaceholder", tLineKind::ListPlaceholder },
    { "ListPLU", tLineKind::ListPLU },
    { "PLUNumber", tLineKind::PLUNumber },
};

TEST(LineKindWords, EachKindHasItsWordBothWays)
{
    for (const WordCase& c : kWords) {
        EXPECT_EQ(lineKindWord(c.kind), c.word);
        EXPECT_EQ(lineKindFromWord(c.word), c.kind) << c.word;
    }
}

TEST(LineKindWords, EveryKindButUnknownHasAWordOfItsOwn)
{
    // PLUNumber is the last kind.
    std::set<std::string> seen;
    for (int k = static_cast<int>(tLineKind::Unknown) + 1; k <= static_cast<int>(tLineKind::PLUNumber); ++k) {
        const auto kind = static_cast<tLineKind>(k);
        const std::string word = lineKindWord(kind);
        EXPECT_FALSE(word.empty()) << k;
        EXPECT_TRUE(seen.insert(word).second) << word;
        EXPECT_EQ(lineKindFromWord(word), kind) << word;
    }
}

TEST(LineKindWords, WordsOfNoKindReadAsUnknown)
{
    // Case and blanks count; the till's set-menu type "SUBST", the keyboard's "Filler" key
    // and the journal's own entry kinds name no line kind.
    for (const char* word : { "", "plu", "PLU ", " PLU", "Defer", "SUBST", "Filler", "LineCorrect", "Unknown", "LISTPLU" })
        EXPECT_EQ(lineKindFromWord(word), tLineKind::Unknown) << '"' << word << '"';
    EXPECT_EQ(lineKindWord(tLineKind::Unknown), "");
}

TEST(LineKindWords, RequestCarriedByADialogKeepsItsKindAsTheWord)
{
    for (const WordCase& c : kWords) {
        tAddToSaleArgs a;
        a.szType = c.kind;
        const lib::Value carried = a.toValue();
        EXPECT_EQ(carried.get("szType").asString(), c.word);
        EXPECT_EQ(tAddToSaleArgs::fromValue(carried).szType, c.kind) << c.word;
    }
    for (const lib::Value& word : { lib::Value("Bogus"), lib::Value(3), lib::Value() }) {
        lib::Value carried = lib::Value::table();
        carried.set("szType", word);
        EXPECT_EQ(tAddToSaleArgs::fromValue(carried).szType, tLineKind::Unknown) << lib::toText(word);
    }
}

} // namespace
