#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

namespace platform {

// A JSON document that does not have the shape a reader asks for, or text that is not JSON at all.
// `path()` names the value in question from the top of the document: keys joined with ".", array
// positions in brackets, e.g. "disks[3].Id" ("" for the whole document). what() is debugDescription().
class JsonDecodeError : public std::runtime_error {
public:
    enum class Kind {
        typeMismatch,  // the value has another JSON type than the one expected
        keyNotFound,   // a required key is missing
        valueNotFound, // a required value is null
        dataCorrupted, // the value has the right type but an unusable content (out of range, bad text), or
                       // the document is not JSON
    };

    JsonDecodeError(Kind kind, std::string path, std::string expected, std::string found, std::string description = {});

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& expected() const { return expected_; } // e.g. "Int64"
    const std::string& found() const { return found_; }       // e.g. "string", "null", "3000000000"
    // The explanation given by the reader that failed (e.g. "Expected String or Int"); may be empty.
    const std::string& description() const { return description_; }

    // "typeMismatch at disks[3].Id: expected Int64, found string" (with ": <description>" when there is one).
    std::string debugDescription() const { return what(); }
    static std::string_view kindName(Kind kind);

    // The same error seen from a containing value: `parent` is put in front of the path.
    // Key paths join with ".", index paths ("[3]") attach directly.
    JsonDecodeError prefixed(std::string_view parent) const;

private:
    Kind kind_;
    std::string path_;
    std::string expected_;
    std::string found_;
    std::string description_;
};

// The name a decode error gives to what it found: "null", "bool", "integer", "number", "string", "array",
// "object".
std::string_view jsonKindName(const boost::json::value& value);

// Path joining used by the readers: "a" + key "b" -> "a.b"; "" + key "b" -> "b"; "a" + index 3 -> "a[3]".
std::string jsonPathAppendingKey(std::string_view path, std::string_view key);
std::string jsonPathAppendingIndex(std::string_view path, std::size_t index);

} // namespace platform
