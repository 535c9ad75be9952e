/*
 * Turns the text of a plug-in command into a sale or a refusal, for the two built-in plug-ins.
 * doEFTCommand reads the job number with jobOf, and a sale goes on as three decoded amounts to the
 * startSale of the derived class. Results travel as text events through the handler list; the
 * return value says just whether the job was taken.
 */
#include "eft/scriptedPlugins.h"

#include "core/lib/libtrace.h"
#include "eft/eftTexts.h"

#include <cctype>

namespace eft::scripted {

namespace {

constexpr const char* kTag = "LOCALEFT";

// The plug-ins' own reading of a request: the three amounts are all they use.
const tTemplate& pluginRequestTemplate()
{
    static const tTemplate t = {
        { "Job", tFieldType::number, "0" },      { "Amount", tFieldType::number, "0" },
        { "CashBack", tFieldType::number, "0" }, { "ConsecutiveNumber", tFieldType::string, "" },
        { "Gratuity", tFieldType::number, "0" },
    };
    return t;
}

// Declines every sale at once, before doEFTCommand returns; no receipt follows.
class RejectAll final : public tScriptedPlugin {
protected:
    void startSale(const tSaleRequest& sale) override
    {
        lib::ScopedTrace trace("RejectAll::startSale", kTag, lib::Value(sale.Amount));
        // The three amounts go back as they were asked for, behind the 0 that marks a declined
        // result.
        handlers().raise({ "eftEvent",
                           joinFields({ "2", "0", numberField(sale.Amount), numberField(sale.CashBack),
                                        numberField(sale.Gratuity), "0", "Declined" }) });
    }
};

} // namespace

tJob jobOf(std::string_view request)
{
    lib::ScopedTrace trace("jobOf", kTag);
    std::size_t start = 0;
    // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can be.
    while (start < request.size() && !std::isdigit(static_cast<unsigned char>(request[start])))
        ++start;
    std::size_t end = start;
    while (end < request.size() && std::isdigit(static_cast<unsigned char>(request[end])))
        ++end;
    // "x012|1" gives "012" and then "12", which is unsupported. Without a digit the view is empty
    // and ends as unsupported too.
    std::string_view digits = request.substr(start, end - start);
    // The job is the number the digits stand for, so "01" is a sale too.
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits == "1")
        return tJob::sale;
    if (digits == "2")
        return tJob::report;
    if (digits == "3")
        return tJob::reprint;
    return tJob::unsupported;
}

tSaleRequest readSaleRequest(std::string_view request)
{
    lib::ScopedTrace trace("readSaleRequest", kTag);
    const tEftRecord record = decodeEFTReply(request, pluginRequestTemplate());
    return { record.number("Amount"), record.number("CashBack"), record.number("Gratuity") };
}

tPluginAnswer tScriptedPlugin::doEFTCommand(const std::string& request)
{
    lib::ScopedTrace trace("doEFTCommand", kTag);
    if (jobOf(request) != tJob::sale) {
        // The refusal is raised with a delay, so the caller has its false return before the event
        // arrives.
        handlers().raiseLater(kRefusalDelayMs, { "eftEvent", kNotSupported });
        return { false, {} };
    }
    startSale(readSaleRequest(request));
    return { true, {} };
}

std::shared_ptr<tEftPlugin> makeRejectAll()
{
    lib::ScopedTrace trace("makeRejectAll", kTag);
    return std::make_shared<RejectAll>();
}

} // namespace eft::scripted
