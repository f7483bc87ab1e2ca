/*
 * Checks header fields before they are sent and carries out the case-insensitive lookups and edits
 * of Headers over its vector of name-value pairs, which keeps the order fields were added in.
 * Every lookup and edit compares names through namesEqual, which folds only ASCII letters, so set,
 * remove, first and values agree on which fields share a name.
 */
#include "Platform/Http/Headers.hpp"

#include <algorithm>

namespace platform::http {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // The token punctuation; any other byte, such as a space, a colon or one outside ASCII, makes
    // the name fail the check.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

std::optional<std::string> headerFieldProblem(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
        return "header name \"" + std::string(name) + "\"";
    }
    // The length 3 is needed so that the view holds the NUL; built from the literal alone it would
    // stop before it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return "header value of " + std::string(name);
    }
    return std::nullopt;
}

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
    // Keeps the first match's position and the spelling of its name, and overwrites only its
    // value; the later duplicates are then dropped. For example, set("a", "new") on [A:1, b:2,
    // a:3] gives [A:new, b:2].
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
