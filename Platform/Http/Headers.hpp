#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// HTTP header fields in the order they were added or received. Names keep their spelling; lookups
// ignore case.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields) : fields_(fields) {}

    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    // Replaces every field of that name by one field (added at the end when there was none).
    void set(std::string_view name, std::string value);
    void remove(std::string_view name);

    // The first value of `name`, if any.
    std::optional<std::string> first(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool contains(std::string_view name) const { return first(name).has_value(); }

    const std::vector<Field>& fields() const { return fields_; }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    bool operator==(const Headers&) const = default;

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

// Why a header field cannot be sent as given, or nullopt when it can: the name must be a token, and the value
// may hold no CR, LF or NUL, which would end the field early and let the rest of it pass for another field.
std::optional<std::string> headerFieldProblem(std::string_view name, std::string_view value);

} // namespace platform::http
