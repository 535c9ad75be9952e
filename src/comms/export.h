#pragma once
// `export`: the settings file and the menu file stored on the till and fetched back, so a
// configuration made on one terminal can be taken by another. The module's name is a C++
// keyword, so its namespace is export_.
//
// The secret settings (passwords, access codes, merchant secrets) never leave the
// terminal: they are left out of the exported settings file, and an import keeps the
// terminal's own.
#include "device/files.h"

#include <optional>
#include <string>
#include <vector>

namespace export_ {

struct tExportFile {
    std::string filename;
    dev::Folder path = dev::Folder::Documents;
    std::optional<std::string> remotename;
};

void load();

// Stores each file on the till in order, with the progress message up and the background
// flag set; then the success text, or the first failure. Nothing below protocol 2.2 or
// while an exchange runs.
void sendData(const std::vector<tExportFile>& files, const std::string& successText);
// The settings screen's export: the settings file and the menu file.
void exportSettingsAndMenus();
// Fetches the settings file and the menu file and applies them once both have come; any
// failure applies nothing. Nothing below protocol 2.2 or while an exchange runs.
void getData();
// The file's whole content; for the settings file, without its secret rows.
std::optional<std::string> readFile(const std::string& filename, dev::Folder path);

} // namespace export_
