#pragma once

// Text comparison of records whose equality treats canonically equivalent texts ("é" precomposed or
// decomposed) as the same text.

#include "Platform/Text/Unicode.hpp"

#include <optional>
#include <string>
#include <vector>

namespace nvr::detail {

inline bool textEqual(const std::string& a, const std::string& b) {
    return a == b || platform::canonicallyEquivalent(a, b);
}

inline bool textEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || textEqual(*a, *b);
}

} // namespace nvr::detail
