#include "sale/discounts.h"

#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/salechanges.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "sale/finalise.h"
#include "sale/sale.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr const char* kTag = "DISCOUNTS";

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void alert(int textId)
{
    lib::showAlert({ .title = std::nullopt, .msg = language::get(textId), .buttons = std::nullopt, .handler = {} });
}

std::string percentCaption(double percentage)
{
    return language::get(314) + lib::numberText(percentage) + "%";
}

// The product line that owns a group and the lines after it that belong to it.
struct Group {
    int parent = 0;
    int last = 0;
};

Group groupAt(int parent)
{
    Group g { parent, parent };
    while (g.last < g_tCurrentSale.nNumOfLines && g_tCurrentSale.line(g.last + 1).isCondiment())
        ++g.last;
    return g;
}

} // namespace

double CalcDiscountAmount(double amount, double percentage)
{
    // Whole cents and hundredths of a percent, so no product of reals is floored: the
    // discount in ten-thousandths of a cent is exact, then rounded half up to a cent.
    const std::int64_t cents = std::llround(amount * 100.0);
    const std::int64_t basisPoints = std::llround(percentage * 100.0);
    const std::int64_t scaled = cents * basisPoints;
    return static_cast<double>(floorDiv(scaled + 5000, 10000)) / 100.0;
}

void recalcPercentDiscounts(int addedLine)
{
    lib::ScopedTrace trace("recalcPercentDiscounts", kTag);
    auto& sale = g_tCurrentSale;
    sale.nNumOfLines = static_cast<int>(sale.tItems.size());
    int p = 1;
    while (p <= sale.nNumOfLines) {
        tSaleItem& head = sale.line(p);
        if (head.isCondiment() || head.file != tLineKind::PLU) {
            ++p;
            continue;
        }
        const Group g = groupAt(p);
        double base = head.unitPrice * head.qty;
        bool hasDiscount = false;
        for (int c = p + 1; c <= g.last; ++c) {
            const tSaleItem& line = sale.line(c);
            if (line.file == tLineKind::DiscountPercent)
                hasDiscount = true;
            else if (line.netPrice)
                base += *line.netPrice * line.qty;
        }
        if (hasDiscount) {
            double taken = 0;
            for (int c = p + 1; c <= g.last; ++c) {
                tSaleItem& line = sale.line(c);
                if (line.file != tLineKind::DiscountPercent)
                    continue;
                const double d = CalcDiscountAmount(base - taken, line.discountPercent);
                const double before = -line.unitPrice * line.qty;
                line.unitPrice = -d;
                line.netPrice = -d;
                line.qty = 1;
                taken += d;
                // The journal already holds this discount: the change goes in beside it, so
                // that its entries add up to the discount the till is sent. A line just
                // added is journalled whole by its caller.
                if (c != addedLine && !lib::comparePrice(d, before))
                    journal::addEntry(line.name, "DiscountPercent", lib::Value(0), lib::Value(d - before));
            }
            // The whole discount comes off the product, spread over its units.
            head.netPrice = head.qty != 0 ? head.unitPrice - taken / head.qty : head.unitPrice;
        } else if (head.netPrice && !lib::comparePrice(*head.netPrice, head.unitPrice)) {
            // Every discount it carried is gone: the net price is the price again. A net
            // price set with the line (a typed price) equals the price, so it is kept.
            head.netPrice = head.unitPrice;
        }
        p = g.last + 1;
    }
}

void addAmountDiscount(const lib::Value& typed)
{
    lib::ScopedTrace trace("addAmountDiscount", kTag);
    if (!typed.isNumber() || typed.asNumber() == -1) {
        return;
    }
    const double price = -(typed.asNumber() / 100.0);
    tSaleItem line;
    line.name = language::get(28);
    line.number = 0;
    line.unitPrice = price;
    line.netPrice = price;
    line.qty = 1;
    line.priceShift = 1;
    line.file = tLineKind::DiscountAmount;
    g_tCurrentSale.tItems.push_back(line);
    journal::addEntry(language::get(28), lineKindWord(tLineKind::DiscountAmount), lib::Value(1), lib::Value(price));
    recountSale();
    finishAddedLine(std::nullopt);
}

void addPercentDiscount(const lib::Value& typed)
{
    lib::ScopedTrace trace("addPercentDiscount", kTag);
    const double percentage = typed.isNumber() ? typed.asNumber() : -1;
    if (percentage < 1 || percentage > 100) {
        return;
    }
    auto& sale = g_tCurrentSale;
    const int selected = Globals.nSelectedItem - g_tOldCheckItems.nNumOfLines;
    const int target = selected >= 1 && selected <= sale.nNumOfLines ? parentLineOf(selected) : 0;
    if (target == 0 || sale.line(target).file != tLineKind::PLU) {
        alert(285);
        return;
    }
    const tSaleItem& product = sale.line(target);
    const tPLU* plu = findPLU(product.number);
    if (product.fromSetMenu || (plu && plu->SetMenu)) {
        alert(395);
        return;
    }
    if (!Globals.allowMultipleDiscounts && !lib::comparePrice(product.unitPrice, product.netPrice.value_or(product.unitPrice))) {
        alert(315);
        return;
    }
    const int position = groupAt(target).last + 1;
    tSaleItem line;
    line.name = percentCaption(percentage);
    line.number = 0;
    line.qty = 1;
    line.priceShift = 1;
    line.file = tLineKind::DiscountPercent;
    line.condiment = true;
    line.discountPercent = percentage;
    sale.tItems.insert(sale.tItems.begin() + (position - 1), line);
    recalcPercentDiscounts(position);
    recountSale();
    const double d = -sale.line(position).unitPrice;
    journal::addEntry(line.name, lineKindWord(tLineKind::DiscountPercent), lib::Value(1), lib::Value(d));
    finishAddedLine(position);
}

void cancelSale(const tAlertEvent& event)
{
    lib::ScopedTrace trace("cancelSale", kTag, lib::Value(event.index));
    if (comms::lockTableForPaymentParam.lockedTable)
        comms::unlockTableAfterPayment({});
    if (event.index == 2) {
        return;
    }
    auto& sale = g_tCurrentSale;
    journal::addEntry("Cancel", "cancelSale", lib::Value(-sale.nNumberOfItems), lib::Value(-sale.nTotalPrice));
    journal::flushJournal();

    emptySale();
    sale.nPriceLevel = Globals.nCurrentPriceLevel;
    // A cancel leaves the at-shift at 0, which, like 1, means no shift waiting.
    sale.nCurrentAtShift = 0;

    if (Globals.nCurrentClerk != 0) {
        const tClerk* clerk = findClerk(Globals.nCurrentClerk);
        const int rule = static_cast<int>(Globals.newEnableAutoLogoff);
        const bool signOff = rule == 2 || (rule == 1 && clerk && clerk->AutoSignOff);
        if (signOff)
            Globals.nCurrentClerk = 0;
        else if ((rule == 1 || rule == 3) && clerk && clerk->PriceLevel)
            sale.nPriceLevel = *clerk->PriceLevel;
    }

    const bool orderToolBarVisible = up::orderToolBarShowing();
    redrawSalesWindows();
    if (orderToolBarVisible) {
        if (Globals.nCurrentScreen)
            up::showKeyBoardLevel(*Globals.nCurrentScreen);
        else
            up::showGroupKeys();
    }
    Globals.nConsecutiveNumber += 1;
    salechanges::announce(tSaleChangeKind::Info);
}
