// The till's file store: configurations kept by name, uploads kept by path.
#include "tillservice.h"

#include "device/base64.h"
#include "device/files.h"
#include "wire.h"

#include <pugixml.hpp>

namespace sampletill {

namespace {

// Gives "a/b" for "a/b/c" and "" for a bare "a"; the empty string stands for the root folder,
// which reset puts in m_folders.
std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

} // namespace

// Accepts a single path component of at most 128 bytes. Bytes above 0x7F pass, so UTF-8 names are
// allowed.
bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name.size() > 128 || name == "." || name == "..")
        return false;
    // Read as unsigned, bytes above 0x7F don't turn negative and fail the test against 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == 0x7F)
            return false;
    }
    return true;
}

// Splits at either slash and joins the parts again with '/', so ".\a//b\" becomes "a/b". A leading
// slash is refused, not stripped.
std::optional<std::string> tillPath(std::string_view raw)
{
    if (raw.empty() || raw.size() > 512 || raw.front() == '\\' || raw.front() == '/')
        return std::nullopt;
    std::string out;
    std::size_t pos = 0;
    // The <= lets a path ending in a slash run one last round with an empty part, which is
    // skipped; pos then passes the size and the loop ends.
    while (pos <= raw.size()) {
        std::size_t end = raw.find_first_of("\\/", pos);
        if (end == std::string_view::npos)
            end = raw.size();
        const std::string_view part = raw.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        // This is what refuses ".." and drive colons, so the result has no step up to a parent.
        if (!isPlainFileName(part))
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    // Input such as "./" leaves no part at all and names no file.
    if (out.empty())
        return std::nullopt;
    return out;
}

// Runs under the lock that handle holds. Saving a name again replaces the earlier data.
std::string TillService::saveConfig(const pugi::xml_node& request)
{
    const std::string name = trim(request.child("FILENAME").text().get());
    if (!isPlainFileName(name))
        return failedReply("Invalid file name");
    auto data = dev::base64::decode(request.child("DATA").text().get());
    if (!data)
        return failedReply("File data is not Base64");
    // The size has to be noted before the next line moves the data away.
    note("stored " + name + " (" + std::to_string(data->size()) + " bytes)");
    m_configs[name] = std::move(*data);
    return "<RESPONSE>OK</RESPONSE>";
}

// A configuration saved by a terminal hides the file of the same name in the programming folder
// until reset clears m_configs.
std::string TillService::loadConfig(const pugi::xml_node& request) const
{
    const std::string name = trim(request.child("FILENAME").text().get());
    if (!isPlainFileName(name))
        return failedReply("Invalid file name");
    std::optional<std::string> data;
    if (auto it = m_configs.find(name); it != m_configs.end())
        data = it->second;
    else if (auto fromFolder = dev::readWholeFile(m_programming.folder() / kConfigFolder / name))
        data = *fromFolder;
    if (!data)
        return failedReply("File " + name + " not found", "EDOESNOTEXIST");
    // A plain file name may still hold '&' or '<', hence the escaping; Base64 text has neither.
    return "<RESPONSE><FILENAME>" + escapeXml(name) + "</FILENAME><DATA>" + dev::base64::encode(*data) + "</DATA></RESPONSE>";
}

std::string TillService::newFolder(std::string_view line)
{
    const auto raw = rawAttribute(line, "path");
    const auto path = raw ? tillPath(*raw) : std::nullopt;
    if (!path)
        return failedReply("Invalid folder name");
    // Records the parents too: "a/b/c" adds "a/b/c", "a/b" and "a", so uploads to each of them are
    // accepted.
    for (std::string p = *path; !p.empty(); p = parentOf(p))
        m_folders.insert(p);
    if (m_uploadFolder) {
        std::error_code ec;
        std::filesystem::create_directories(*m_uploadFolder / *path, ec);
        if (ec)
            return failedReply("Cannot make folder " + *path + ": " + ec.message());
    }
    note("folder " + *path + " made");
    return "<RESPONSE>OK</RESPONSE>";
}

// Yields either the size in bytes or a finished failure reply to send back. Zero is a valid size.
std::variant<std::size_t, std::string> TillService::uploadSize(std::string_view header) const
{
    const auto size = parseInteger(rawAttribute(header, "size").value_or(""));
    if (!size || *size < 0)
        return failedReply("Upload size missing");
    // Negative sizes are gone by now, so the cast keeps the value.
    if (static_cast<unsigned long long>(*size) > kMaxUploadBytes)
        return failedReply("Upload too large");
    return static_cast<std::size_t>(*size);
}

// Takes the lock itself, as it is not reached through handle.
std::string TillService::handleUpload(std::string_view header, std::string_view data)
{
    std::lock_guard lock(m_mutex);
    const auto raw = rawAttribute(header, "filename");
    const auto path = raw ? tillPath(*raw) : std::nullopt;
    if (!path)
        return failedReply("Invalid file name");
    const std::string folder = parentOf(*path);
    if (!m_folders.count(folder))
        return failedReply("Folder " + folder + " does not exist", "EDOESNOTEXIST");
    if (m_uploadFolder) {
        std::error_code ec;
        // A folder may be known only in m_folders, for instance one set by reset, so it is made on
        // disk here. A failure shows up in the write that follows.
        std::filesystem::create_directories(*m_uploadFolder / folder, ec);
        if (dev::Status s = dev::writeFileAtomic(*m_uploadFolder / *path, data); !s)
            return failedReply("Cannot store " + *path + ": " + s.error());
    }
    // Kept in memory only once the disk write, if there is one, has succeeded.
    m_uploads[*path] = std::string(data);
    note("received " + *path + " (" + std::to_string(data.size()) + " bytes)");
    return "<RESPONSE>OK</RESPONSE>";
}

// The path must be in the form tillPath produces, with '/' between parts.
std::optional<std::string> TillService::uploadedFile(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_uploads.find(path); it != m_uploads.end())
        return it->second;
    return std::nullopt;
}

// Looks only at what terminals saved, not at the programming folder that loadConfig falls back to.
std::optional<std::string> TillService::storedConfig(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_configs.find(name); it != m_configs.end())
        return it->second;
    return std::nullopt;
}

} // namespace sampletill
