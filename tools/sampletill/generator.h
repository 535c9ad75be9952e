#pragma once
// Writes a large programming set, in the data folder's formats, for load and speed tests.
#include "device/result.h"

#include <cstdint>
#include <filesystem>

namespace sampletill {

struct GeneratorOptions {
    int groups = 100;
    int productsPerGroup = 50;
    int tables = 300;
    int clerks = 20;
    std::uint32_t seed = 1;
};

// The same options and seed always give the same bytes.
dev::Status generateProgramming(const std::filesystem::path& folder, const GeneratorOptions& options);

} // namespace sampletill
