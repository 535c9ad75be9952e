#pragma once
// The texts that pass between the card bridge and a card-payment plug-in: one record of
// fields separated by "|", described by a template of named, typed rows.
//
// Escaping: a "|" or a "\" inside a text field is written with a "\" in front of it ("\|"
// and "\\"), so a text may hold either without shifting the fields after it. Reading turns
// those two pairs back; a "\" before any other character is kept as it stands, so texts of
// plug-ins that never escape read as they always did. Number fields are never escaped.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace eft {

enum class tFieldType { number, string };

struct tTemplateRow {
    std::string fieldName;
    tFieldType fieldType = tFieldType::string;
    std::optional<std::string> defaultValue;
};
using tTemplate = std::vector<tTemplateRow>;

using tFieldValue = std::variant<double, std::string>;

// A request or a reply in memory: its fields by name; `_extended` holds what a reply
// carried beyond its template, untouched.
struct tEftRecord {
    std::map<std::string, tFieldValue, std::less<>> fields;
    std::optional<std::string> _extended;

    bool has(std::string_view name) const { return fields.find(name) != fields.end(); }
    // A field read as a number or a text; 0 or empty when it is absent or of the other kind.
    double number(std::string_view name) const;
    std::string text(std::string_view name) const;
    void set(const std::string& name, double value) { fields[name] = value; }
    void set(const std::string& name, std::string value) { fields[name] = std::move(value); }
};

// The templates: the requests by job, the init text and the three reply types.
const tTemplate& DoSaleTemplate();
const tTemplate& ReprintTemplate();
const tTemplate& ReportTemplate();
const tTemplate& InitTemplate();
const tTemplate& PrinterMessageTemplate();
const tTemplate& ResultMessageTemplate();
const tTemplate& DisplayMessageTemplate();
// The reply template for a message type (its first character), or none.
const tTemplate* replyTemplate(char messageType);

// For each row in order: the record's value, else the row's default, else empty.
std::string encodeEFTRequest(const tEftRecord& record, const tTemplate& tmpl);
// Reads a text by a template; never fails: missing fields take defaults, bad numbers 0.
tEftRecord decodeEFTReply(std::string_view message, const tTemplate& tmpl);

// One text field as written into a record, and back.
std::string escapeField(std::string_view text);
std::string unescapeField(std::string_view text);
// A whole number as a field: "1250"; anything else in the shortest exact form.
std::string numberField(double value);
// Fields joined by "|", for replies built field by field; texts must be escaped already.
std::string joinFields(const std::vector<std::string>& fields);

// The parameters a receipt's first line may carry, and the receipt without that line.
struct tReceiptParams {
    int nPrinter = 1;
    bool bUTF8 = false;
    int nDocType = 1;
    bool bCut = false;
};
struct tSplitReceipt {
    std::optional<tReceiptParams> params;  // none when the text has no parameter line
    std::string receipt;
};
tSplitReceipt splitPrinterData(std::string_view printerData);

} // namespace eft
