#include "Platform/Http/Headers.hpp"

#include <algorithm>

namespace platform::http {

bool Headers::namesEqual(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

void Headers::set(std::string_view name, std::string value) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), std::move(value));
        return;
    }
    it->second = std::move(value);
    fields_.erase(
        std::remove_if(std::next(it), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
        fields_.end());
}

void Headers::remove(std::string_view name) {
    fields_.erase(
        std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
        fields_.end());
}

std::optional<std::string> Headers::first(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (namesEqual(fieldName, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Headers::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [fieldName, value] : fields_) {
        if (namesEqual(fieldName, name)) {
            out.push_back(value);
        }
    }
    return out;
}

} // namespace platform::http
