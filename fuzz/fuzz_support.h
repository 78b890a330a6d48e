// Shared pieces of the fuzz targets: a scratch folder for the input files
// and a sink that discards the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdl::fuzz {

// A folder made once per fuzzing process, for the input files of each run.
const std::string& scratch_directory();

// Writes `size` bytes to `name` in the scratch folder.
void write_input(const char* name, const std::uint8_t* data, std::size_t size);

}  // namespace qdl::fuzz
