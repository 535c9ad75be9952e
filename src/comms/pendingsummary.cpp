// What the pending-message queue holds, by kind, in the words the banner shows: a payment
// and the release of its table are two messages but one payment, and an owner who reads
// "2 payments" thinks the guest was charged twice.
#include "comms/communications.h"

#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"

#include <string>
#include <vector>

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

// "1 payment", "2 table releases": the count and the word for one or for more.
std::string counted(int n, int one, int many)
{
    return std::to_string(n) + " " + language::get(n == 1 ? one : many);
}

} // namespace

tPendingCounts countPendingMessages()
{
    lib::ScopedTrace trace("countPendingMessages", kTag);
    tPendingCounts counts;
    const auto& queue = Globals.PendingCommsQueue;
    if (queue.Length() <= 0)
        return counts;
    for (const auto list = queue.GetList(); const auto& [position, message] : *list) {
        const tParsedReply parsed = parseReply(message);
        const XmlNode* top = parsed.top;
        const std::string_view tag = top ? top->name().value_or("") : std::string_view();
        if (tag == "CHECKPAYMENT")
            ++counts.payments;
        else if (tag == "LOCKCHECK" && top->has("UNLOCK") && top->has("CHECK"))
            ++counts.checkReleases;
        else if (tag == "LOCKCHECK" && top->has("UNLOCK"))
            ++counts.tableReleases;
        else
            ++counts.others;
    }
    return counts;
}

std::string pendingBannerText()
{
    lib::ScopedTrace trace("pendingBannerText", kTag);
    const tPendingCounts counts = countPendingMessages();
    std::vector<std::string> parts;
    if (counts.payments > 0)
        parts.push_back(counted(counts.payments, 470, 471));
    if (counts.tableReleases > 0)
        parts.push_back(counted(counts.tableReleases, 472, 473));
    if (counts.checkReleases > 0)
        parts.push_back(counted(counts.checkReleases, 474, 475));
    if (counts.others > 0)
        parts.push_back(counted(counts.others, 476, 477));
    if (parts.empty())
        return std::string();
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        text += (i + 1 == parts.size() ? " " + language::get(478) + " " : std::string(", ")) + parts[i];
    return text + " " + language::get(479);
}

} // namespace comms
