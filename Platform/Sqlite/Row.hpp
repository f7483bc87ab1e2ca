#pragma once

#include "Platform/Sqlite/Value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sqlite {

// One fetched row: its values looked up by column name, so the order of the columns does not matter.
class Row {
public:
    Row() = default;
    Row(std::vector<std::string> names, std::vector<Value> values);

    std::size_t size() const { return names_.size(); }
    const std::vector<std::string>& names() const { return names_; }

    // The value of the column, or nullptr when the row has no such column.
    const Value* find(std::string_view column) const;
    bool hasColumn(std::string_view column) const { return find(column) != nullptr; }

    // Readers of required columns: each fails with DecodeError naming the column when it is missing,
    // NULL or of another kind. Integers are INTEGER values only; texts are TEXT values only; blobs are BLOB
    // values only.
    std::int64_t integer(std::string_view column) const;
    std::int32_t integer32(std::string_view column) const;
    bool boolean(std::string_view column) const; // any non-zero integer is true
    std::string text(std::string_view column) const;
    const Blob& blob(std::string_view column) const;
    const Value& value(std::string_view column) const; // any non-NULL value

    // Missing or NULL gives nothing; another kind still fails.
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;

private:
    std::vector<std::string> names_;
    std::vector<Value> values_;
};

} // namespace platform::sqlite
