/*
 * Turns records of named fields into "|" separated texts and back, led by templates whose row
 * order is the order of the fields in the text. encodeEFTRequest walks a template, picks each
 * value or its default, escapes texts and joins the result. decodeEFTReply walks the text with the
 * same row order, cutting at each unescaped "|" and converting by the row's type. Receipts get a
 * second step in splitPrinterData, which takes a parameter line off the front. Apart from the
 * templates, built once and then constant, no state is kept.
 */
#include "eft/eftTexts.h"

#include "core/lib/libtrace.h"
#include "core/lib/libvalue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace eft {

namespace {

constexpr const char* kTag = "LOCALEFT";

// A row without a default is written as an empty field when the record lacks it, and reads as 0
// when a reply ends before it.
tTemplateRow num(const char* name, std::optional<std::string> def = std::nullopt)
{
    return { name, tFieldType::number, std::move(def) };
}

tTemplateRow str(const char* name, std::optional<std::string> def = std::nullopt)
{
    return { name, tFieldType::string, std::move(def) };
}

// The sale and reprint requests share this layout and differ only in the job number. The position
// of a row is its position in the text, so a row moved or put in between shifts everything behind
// it for the plug-in.
tTemplate requestTemplate(const char* job)
{
    return {
        num("Job", job), num("Amount", "0"), num("CashBack", "0"), str("ConsecutiveNumber", ""),
        num("Gratuity", "0"), str("TillNumber", ""), str("SiteNumber", ""), str("TransactionId", ""),
        str("VersionId", ""), str("Reserved", ""), str("Country", ""), num("Flags", "0"),
        str("BillData", ""),
    };
}

// The decimal value of a field's text; anything that is not a plain decimal number is 0.
double parseNumber(std::string_view text)
{
    // Only spaces are trimmed; a tab or a line break makes the field 0.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Digits are counted on both sides of the point, so ".5" and "5." are numbers while "." and
    // "-" are not. The scan must also reach the end of the text: "12a" and "1e3" give 0.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || i != text.size())
        return 0;
    // strtod needs a terminated string, which a view into a longer message does not offer.
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    // Hundreds of digits overflow to infinity, which no field may hold.
    return std::isfinite(value) ? value : 0;
}

// Number fields skip the unescaping, as they are written without it.
tFieldValue fieldFromText(const tTemplateRow& row, std::string_view text)
{
    if (row.fieldType == tFieldType::number)
        return parseNumber(text);
    return unescapeField(text);
}

// The end of the field that starts at `from`: the next "|" that no "\" escapes.
std::size_t fieldEnd(std::string_view text, std::size_t from)
{
    // Steps over an escaped pair as a whole. In a\|b|c the "|" at index 2 is skipped and 4 is
    // returned; in a\\|b the two backslashes are one pair, so the "|" at index 3 does end the
    // field. The pairs must be the same as in unescapeField, or fields would be cut in the wrong
    // place.
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '|' || text[i + 1] == '\\'))
            ++i;
        else if (text[i] == '|')
            return i;
    }
    return std::string_view::npos;
}

} // namespace

// A field held as text gives 0 even when it contains digits; nothing is parsed here.
double tEftRecord::number(std::string_view name) const
{
    auto it = fields.find(name);
    if (it == fields.end() || !std::holds_alternative<double>(it->second))
        return 0;
    return std::get<double>(it->second);
}

// A field held as a number is turned into text, so 1250 reads as "1250".
std::string tEftRecord::text(std::string_view name) const
{
    auto it = fields.find(name);
    if (it == fields.end())
        return {};
    if (const auto* s = std::get_if<std::string>(&it->second))
        return *s;
    return numberField(std::get<double>(it->second));
}

// This and the templates below are built on the first call and live until the program ends, so the
// references may be kept.
const tTemplate& DoSaleTemplate()
{
    static const tTemplate t = requestTemplate("1");
    return t;
}

const tTemplate& ReprintTemplate()
{
    static const tTemplate t = requestTemplate("3");
    return t;
}

// Neither row has a default, so the caller has to set both or they go out empty.
const tTemplate& ReportTemplate()
{
    static const tTemplate t = { num("Job"), num("ReportCode") };
    return t;
}

const tTemplate& InitTemplate()
{
    static const tTemplate t = {
        num("Job", "5"), str("InitCode", ""), num("Gratuity", "0"), num("Reserved", "0"), str("VersionId", ""),
        str("MetaData", ""),
    };
    return t;
}

const tTemplate& PrinterMessageTemplate()
{
    static const tTemplate t = { num("MessageType"), str("PrinterData") };
    return t;
}

// doErrorEvent in the bridge writes a message of this layout by hand, so a change to the order of
// these rows has to be made there too.
const tTemplate& ResultMessageTemplate()
{
    static const tTemplate t = {
        num("MessageType"), num("Result"), num("Total"), num("CashBack"), num("Gratuity"), str("TransactionId"),
        str("DisplayMessage"), num("CharitableDonation"), num("Surcharge"), str("PaymentRef"), num("SolutionId"),
        num("RefundableAmount"),
    };
    return t;
}

const tTemplate& DisplayMessageTemplate()
{
    static const tTemplate t = { num("MessageType"), num("DisplayMessageType"), str("DisplayMessage") };
    return t;
}

// The type is the first character of the message, which is also the start of its first field, so
// the whole message is still decoded afterwards.
const tTemplate* replyTemplate(char messageType)
{
    switch (messageType) {
    case '1': return &PrinterMessageTemplate();
    case '2': return &ResultMessageTemplate();
    case '3': return &DisplayMessageTemplate();
    default: return nullptr;
    }
}

// A|B\C becomes A\|B\\C.
std::string escapeField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '|' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// On a pair the index moves to the second character, which is then copied. A lone backslash at the
// very end has nothing after it and is kept.
std::string unescapeField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '|' || text[i + 1] == '\\'))
            ++i;
        out += text[i];
    }
    return out;
}

// Whole values are written without a decimal point. Below 1e15 a double holds each whole number
// exactly and fits a long long, so the cast loses nothing; 12.5, infinity and larger values go to
// numberText.
std::string numberField(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    return lib::numberText(value);
}

// Empty fields keep their separators, so "1", "" and "3" give 1||3 and the positions stay right.
std::string joinFields(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += '|';
        out += fields[i];
    }
    return out;
}

// The template alone decides what is written: a field of the record that no row names is left out,
// and a value of the other kind is converted to the row's type.
std::string encodeEFTRequest(const tEftRecord& record, const tTemplate& tmpl)
{
    lib::ScopedTrace trace("encodeEFTRequest", kTag);
    std::vector<std::string> fields;
    fields.reserve(tmpl.size());
    for (const auto& row : tmpl) {
        auto it = record.fields.find(row.fieldName);
        if (it == record.fields.end()) {
            fields.push_back(row.defaultValue ? escapeField(*row.defaultValue) : std::string());
        } else if (const auto* n = std::get_if<double>(&it->second)) {
            fields.push_back(row.fieldType == tFieldType::number ? numberField(*n) : escapeField(numberField(*n)));
        } else {
            const auto& s = std::get<std::string>(it->second);
            // A number field holds digits only; a text put there is written as its value.
            fields.push_back(row.fieldType == tFieldType::number ? numberField(parseNumber(s)) : escapeField(s));
        }
    }
    return joinFields(fields);
}

// With the display template, 3|1|Insert card gives the numbers 3 and 1 and the text "Insert card".
tEftRecord decodeEFTReply(std::string_view message, const tTemplate& tmpl)
{
    lib::ScopedTrace trace("decodeEFTReply", kTag);
    tEftRecord record;
    std::size_t pos = 0;
    bool textLeft = true;
    // The first row is read even from an empty message, giving 0 or an empty text. A "|" at the
    // end closes the last field and opens no new one: after 3|1| the position is 4, the size of
    // the text, so the third row takes its default.
    for (std::size_t r = 0; r < tmpl.size(); ++r) {
        const auto& row = tmpl[r];
        // Once the text has run out, every further field takes its row's default.
        if (!textLeft || (r > 0 && pos >= message.size())) {
            textLeft = false;
            record.fields[row.fieldName] = fieldFromText(row, row.defaultValue.value_or(""));
            continue;
        }
        const std::size_t end = fieldEnd(message, pos);
        const std::string_view field = message.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        record.fields[row.fieldName] = fieldFromText(row, field);
        if (end == std::string_view::npos) {
            textLeft = false;
            pos = message.size();
        } else {
            pos = end + 1;
        }
    }
    // The remainder is kept raw, separators and escapes included: 3|1|Hi|x|y leaves x|y.
    if (textLeft && pos < message.size())
        record._extended = std::string(message.substr(pos));
    return record;
}

// Example: "01121", a line break and "Thanks" give printer 1, UTF-8 on, document type 2, cutting
// on, and the receipt "Thanks".
tSplitReceipt splitPrinterData(std::string_view printerData)
{
    lib::ScopedTrace trace("splitPrinterData", kTag);
    tSplitReceipt out;
    const std::size_t lineEnd = printerData.find('\n');
    // The parameter line is recognised by its leading "0", a line break and more than 5 characters
    // in all. Other text comes back whole and without parameters.
    if (printerData.size() <= 5 || printerData.front() != '0' || lineEnd == std::string_view::npos) {
        out.receipt = std::string(printerData);
        return out;
    }
    const std::string_view line = printerData.substr(0, lineEnd);
    // Positions count from 1. One beyond a short line gives a zero character, which matches no
    // digit, so that parameter keeps its default.
    auto at = [&](std::size_t position) { return position <= line.size() ? line[position - 1] : '\0'; };
    tReceiptParams params;
    params.nPrinter = at(2) == '2' ? 2 : 1;
    params.bUTF8 = at(3) == '1';
    // Document type 3 sets printer 2 whatever the second position said, so this has to follow the
    // reading of the printer.
    if (at(4) == '3') {
        params.nDocType = 3;
        params.nPrinter = 2;
    } else if (at(4) == '2') {
        params.nDocType = 2;
    }
    params.bCut = at(5) == '1';
    out.params = params;
    out.receipt = std::string(printerData.substr(lineEnd + 1));
    return out;
}

} // namespace eft
