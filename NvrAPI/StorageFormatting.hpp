#pragma once

#include "Platform/Json/JsonReader.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

struct DiskInfo;
// Reads one disk at its place in a larger document (errors name the full path).
DiskInfo decodeDiskInfo(const platform::JsonValueReader& value);

// Display helpers shared by the Storage Server's status records.
namespace storage_formatting {

// Bytes in binary multiples, from bytes up to TB.
std::string diskBytes(std::int64_t bytes);
// Bytes in binary multiples with every unit allowed.
std::string allUnitBytes(std::int64_t bytes);
// "Today" for an empty span, else the span in days and hours followed by " of footage"; absent when the
// span cannot be written. Both times are milliseconds since 1970, newestMs not before oldestMs.
std::optional<std::string> retention(std::int64_t oldestMs, std::int64_t newestMs);

// Byte sums of real disks stay far inside 64 bits; a hostile document must still not overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept;
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) noexcept;

} // namespace storage_formatting
} // namespace nvr
