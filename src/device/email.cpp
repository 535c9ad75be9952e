/*
 * Builds a MIME message as one string, then stores it under a free name in the documents folder.
 * Text bound for a header passes through oneLine, while the body and the attachments are
 * base64-encoded and cut into lines by wrap76. Nothing is written until every attachment has been
 * read, so a failed read leaves no partial message behind.
 */
#include "device/email.h"

#include "device/base64.h"

#include <cstdio>

namespace dev {

namespace {

// Header values must stay on one line.
std::string oneLine(const std::string& s)
{
    std::string out;
    for (char c : s)
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    return out;
}

// 100 characters give lines of 76 and 24, each ended by CRLF; empty input gives no line at all.
std::string wrap76(const std::string& b64)
{
    std::string out;
    for (std::size_t i = 0; i < b64.size(); i += 76)
        out += b64.substr(i, 76) + "\r\n";
    return out;
}

} // namespace

Result<std::string> composeEmail(const Files& files, const EmailMessage& m, std::time_t now)
{
    // Every part is sent as base64, whose alphabet has no hyphen, so this text cannot turn up
    // inside one.
    std::string boundary = "varnoy-boundary-" + std::to_string(now);
    std::string to;
    for (const auto& r : m.to)
        to += (to.empty() ? "" : ", ") + oneLine(r);
    std::string eml;
    eml += "To: " + to + "\r\n";
    eml += "Subject: " + oneLine(m.subject) + "\r\n";
    eml += "MIME-Version: 1.0\r\n";
    eml += "X-Unsent: 1\r\n";
    eml += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    eml += "--" + boundary + "\r\n";
    eml += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    eml += wrap76(base64::encode(m.body));
    for (const auto& a : m.attachments) {
        auto data = files.read(a.folder, a.name);
        if (!data)
            return Result<std::string>::failure("attachment " + a.name + ": " + data.error());
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        std::string base = a.name.substr(a.name.find_last_of('/') + 1);
        eml += "--" + boundary + "\r\n";
        eml += "Content-Type: " + oneLine(a.mimeType) + "; name=\"" + oneLine(base) + "\"\r\n";
        eml += "Content-Disposition: attachment; filename=\"" + oneLine(base) + "\"\r\n";
        eml += "Content-Transfer-Encoding: base64\r\n\r\n";
        eml += wrap76(base64::encode(*data));
    }
    eml += "--" + boundary + "--\r\n";

    // Messages composed in the same second share the stamp; the counter keeps them apart.
    for (int n = 0; n < 1000; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "outbox/%lld-%d.eml", static_cast<long long>(now), n);
        if (files.exists(Folder::Documents, name))
            continue;
        Status st = files.write(Folder::Documents, name, eml);
        if (!st)
            return Result<std::string>::failure(st.error());
        return std::string(name);
    }
    return Result<std::string>::failure("outbox is full");
}

} // namespace dev
