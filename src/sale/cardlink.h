#pragma once
// The till link's calls that card results, card receipts and the resume check make, held
// as slots bound to comms:: at module creation. The tests of the card flow stand in for
// the till through them, so that they can hold the engine's decisions against what it
// asked of the link without a till on the other end.
#include "comms/communications.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cardlink {

struct tCardLink {
    std::function<void(std::function<void()> followUp)> unlockTableAfterPayment;
    std::function<void(int keyNumber, std::int64_t amount, std::optional<std::int64_t> cashback,
                       std::optional<std::int64_t> gratuity, std::function<void()> followUp,
                       std::optional<bool> isCheck, std::optional<std::string> tableNumber,
                       std::optional<std::string> serialNumber, std::optional<std::string> reference,
                       std::optional<std::int64_t> refundableAmount)>
        CheckEFTPayment;
    std::function<void(std::function<void()> completion)> sendPendingEftPayments;
    std::function<void()> CleanUpSentSale;
    std::function<void(const std::string& tableNumber, bool isCheck, const std::string& deviceType,
                       comms::ReceiptDataCallback callback)>
        getReceiptData;
    std::function<void(std::optional<std::string> data, comms::tPrintForm form)> DoPrinting;
    std::function<bool(const std::string& receiptText, const std::string& printerDevice)> PrintOnAmbrel;
};

// Every slot bound to the till link.
inline tCardLink boundToComms()
{
    tCardLink l;
    l.unlockTableAfterPayment = comms::unlockTableAfterPayment;
    l.CheckEFTPayment = comms::CheckEFTPayment;
    l.sendPendingEftPayments = comms::sendPendingEftPayments;
    l.CleanUpSentSale = comms::CleanUpSentSale;
    l.getReceiptData = comms::getReceiptData;
    l.DoPrinting = comms::DoPrinting;
    l.PrintOnAmbrel = comms::PrintOnAmbrel;
    return l;
}

inline tCardLink& link()
{
    static tCardLink l = boundToComms();
    return l;
}

} // namespace cardlink
