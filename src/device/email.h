#pragma once
// Stand-in for the platform's e-mail composer: the message is written as an .eml file,
// attachments included, to the outbox folder under documents, for the user to send.
#include "device/files.h"

#include <string>
#include <vector>

namespace dev {

struct EmailAttachment {
    Folder folder = Folder::Documents;
    std::string name;  // file in that folder
    std::string mimeType = "text/plain";
};

struct EmailMessage {
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::vector<EmailAttachment> attachments;
};

// Writes the message to "outbox/<stamp>.eml" in documents; returns the file's name there.
Result<std::string> composeEmail(const Files& files, const EmailMessage& message, std::time_t now);

} // namespace dev
