/*
 * Builds the message text of a JsonDecodeError once, in the constructor, from kind, path,
 * expected, found and description. Also provides the path-joining helpers readers use to name a
 * value. prefixed constructs a whole new error so that its message carries the longer path.
 */
#include "Platform/Json/JsonDecodeError.hpp"

#include <string>

namespace platform {
namespace {

// The expected/found clause appears when either part is non-empty. A keyNotFound error, with both
// empty, reads e.g. "keyNotFound at a.b: No value associated with key "b"".
std::string describe(JsonDecodeError::Kind kind, const std::string& path, const std::string& expected,
                     const std::string& found, const std::string& description) {
    std::string text(JsonDecodeError::kindName(kind));
    text += " at ";
    text += path.empty() ? std::string("(top level)") : path;
    if (!expected.empty() || !found.empty()) {
        text += ": expected ";
        text += expected;
        text += ", found ";
        text += found;
    }
    if (!description.empty()) {
        text += ": ";
        text += description;
    }
    return text;
}

} // namespace

// describe reads the parameters while the base is built, before the member initialisers move them
// away.
JsonDecodeError::JsonDecodeError(Kind kind, std::string path, std::string expected, std::string found,
                                 std::string description)
    : std::runtime_error(describe(kind, path, expected, found, description)), kind_(kind), path_(std::move(path)),
      expected_(std::move(expected)), found_(std::move(found)), description_(std::move(description)) {}

std::string_view JsonDecodeError::kindName(Kind kind) {
    switch (kind) {
    case Kind::typeMismatch:
        return "typeMismatch";
    case Kind::keyNotFound:
        return "keyNotFound";
    case Kind::valueNotFound:
        return "valueNotFound";
    case Kind::dataCorrupted:
        return "dataCorrupted";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// A stored path starting with "[" attaches with no dot. Parent "disks" with "[3].Id" gives
// "disks[3].Id", and with "Id" gives "disks.Id". An empty stored path yields just the parent.
JsonDecodeError JsonDecodeError::prefixed(std::string_view parent) const {
    std::string path(parent);
    if (!path_.empty()) {
        if (!path.empty() && path_.front() != '[')
            path += '.';
        path += path_;
    }
    return JsonDecodeError(kind_, std::move(path), expected_, found_, description_);
}

std::string jsonPathAppendingKey(std::string_view path, std::string_view key) {
    std::string out;
    out.reserve(path.size() + key.size() + 1);
    out += path;
    // The top level gets no dot, so a first key stands alone. A key that itself contains a dot is
    // joined as is.
    if (!path.empty())
        out += '.';
    out += key;
    return out;
}

std::string jsonPathAppendingIndex(std::string_view path, std::size_t index) {
    std::string out(path);
    out += '[';
    out += std::to_string(index);
    out += ']';
    return out;
}

} // namespace platform
