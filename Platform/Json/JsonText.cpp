#include "Platform/Json/JsonText.hpp"

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Text/Numbers.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace platform {

boost::json::value parseJson(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = jsonMaxDepth;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec, {}, options);
    if (ec)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, {}, {}, {},
                              "The given data was not valid JSON: " + ec.message());
    return v;
}

namespace {

class Writer {
public:
    Writer(std::string& out, const JsonWriteOptions& options) : out_(out), options_(options) {}

    void write(const boost::json::value& v, int depth) {
        switch (v.kind()) {
        case boost::json::kind::null:
            out_ += "null";
            break;
        case boost::json::kind::bool_:
            out_ += v.get_bool() ? "true" : "false";
            break;
        case boost::json::kind::int64:
            appendInteger(v.get_int64());
            break;
        case boost::json::kind::uint64:
            appendInteger(v.get_uint64());
            break;
        case boost::json::kind::double_:
            appendDouble(v.get_double());
            break;
        case boost::json::kind::string:
            appendString(v.get_string());
            break;
        case boost::json::kind::array:
            writeArray(v.get_array(), depth);
            break;
        case boost::json::kind::object:
            writeObject(v.get_object(), depth);
            break;
        }
    }

private:
    template <class T> void appendInteger(T x) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        out_.append(buf, r.ptr);
    }

    void appendDouble(double d) {
        if (!std::isfinite(d))
            throw std::invalid_argument("JSON has no form for a non-finite number");
        if (std::trunc(d) == d && std::fabs(d) < 1e16) {
            // Whole numbers as integers ("12", not "12.0"); -0.0 stays "-0".
            if (d == 0 && std::signbit(d))
                out_ += "-0";
            else
                appendInteger(static_cast<std::int64_t>(d));
            return;
        }
        out_ += formatDouble(d);
    }

    void appendString(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            const char* esc = nullptr;
            char uesc[7];
            switch (c) {
            case '"':
                esc = "\\\"";
                break;
            case '\\':
                esc = "\\\\";
                break;
            case '\b':
                esc = "\\b";
                break;
            case '\f':
                esc = "\\f";
                break;
            case '\n':
                esc = "\\n";
                break;
            case '\r':
                esc = "\\r";
                break;
            case '\t':
                esc = "\\t";
                break;
            case '/':
                if (options_.escapeSlash)
                    esc = "\\/";
                break;
            default:
                if (c < 0x20) {
                    uesc[0] = '\\';
                    uesc[1] = 'u';
                    uesc[2] = '0';
                    uesc[3] = '0';
                    uesc[4] = hex[c >> 4];
                    uesc[5] = hex[c & 15];
                    uesc[6] = 0;
                    esc = uesc;
                }
            }
            if (esc) {
                out_.append(s.data() + runStart, i - runStart);
                out_ += esc;
                runStart = i + 1;
            }
        }
        out_.append(s.data() + runStart, s.size() - runStart);
        out_ += '"';
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeArray(const boost::json::array& a, int depth) {
        out_ += '[';
        bool first = true;
        for (const auto& e : a) {
            if (!first)
                out_ += ',';
            first = false;
            if (options_.prettyPrinted)
                newline(depth + 1);
            write(e, depth + 1);
        }
        if (options_.prettyPrinted && !a.empty())
            newline(depth);
        out_ += ']';
    }

    void writeMember(std::string_view key, const boost::json::value& v, int depth, bool first) {
        if (!first)
            out_ += ',';
        if (options_.prettyPrinted)
            newline(depth + 1);
        appendString(key);
        out_ += options_.prettyPrinted ? " : " : ":";
        write(v, depth + 1);
    }

    void writeObject(const boost::json::object& o, int depth) {
        out_ += '{';
        if (options_.sortedKeys) {
            std::vector<const boost::json::key_value_pair*> members;
            members.reserve(o.size());
            for (const auto& kv : o)
                members.push_back(&kv);
            std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
            bool first = true;
            for (const auto* kv : members) {
                writeMember(kv->key(), kv->value(), depth, first);
                first = false;
            }
        } else {
            bool first = true;
            for (const auto& kv : o) {
                writeMember(kv.key(), kv.value(), depth, first);
                first = false;
            }
        }
        if (options_.prettyPrinted && !o.empty())
            newline(depth);
        out_ += '}';
    }

    std::string& out_;
    const JsonWriteOptions& options_;
};

} // namespace

std::string serializeJson(const boost::json::value& value, JsonWriteOptions options) {
    std::string out;
    Writer(out, options).write(value, 0);
    return out;
}

} // namespace platform
