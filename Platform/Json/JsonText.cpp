/*
 * Turns JSON text into a boost::json::value and back. parseJson runs Boost.JSON's basic_parser
 * with ExactNumberHandler, which pushes each parse event onto a value_stack. Numbers are decided
 * from their literal text through classifyLiteral and literalDouble rather than from the parser's
 * own conversion. serializeJson walks a value recursively with Writer, appending everything to one
 * string; the options control slash escaping, key order and indentation. Malformed input throws
 * JsonDecodeError, and a non-finite double throws std::invalid_argument while writing.
 */
#include "Platform/Json/JsonText.hpp"

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Text/Numbers.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

// What a number literal's exact decimal value is, as far as the value model needs to know: a whole number
// that fits 64 bits (signed or not) is kept as an integer whatever its form ("5", "5.0", "5e2"); everything
// else becomes the correctly rounded double of the literal's text.
struct LiteralNumber {
    // The form stays real whenever classifyLiteral returns early; i is meaningful only for int64
    // and u only for uint64.
    enum class Form { int64, uint64, real } form = Form::real;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    // The value lies in [10^(order-1), 10^order): above 0 it is at least 1, so it cannot be too small for a
    // double.
    std::int64_t order = 0;
};

// `text` is a JSON number the parser has already validated: -?digits(.digits)?([eE][+-]?digits)?
LiteralNumber classifyLiteral(std::string_view text) {
    LiteralNumber out;
    std::size_t pos = 0;
    const bool negative = text[0] == '-';
    if (negative)
        ++pos;
    // The significand without leading or trailing zeros, while it fits 64 bits.
    std::uint64_t significand = 0;
    bool overflow = false;
    std::int64_t digits = 0, pendingZeros = 0, fractionDigits = 0;
    // Zeros after the first nonzero digit are held in pendingZeros and only multiplied in when
    // another nonzero digit follows, so trailing zeros end up in the scale; leading zeros are
    // dropped because digits is still 0.
    auto digit = [&](char c) {
        if (c == '0') {
            if (digits > 0)
                ++pendingZeros;
            return;
        }
        // Shifts in the held zeros plus one place for the new digit, e.g. "105": 1, then one
        // pending zero, then 1 x 10 x 10 + 5 = 105 with digits 3.
        for (std::int64_t k = 0; k <= pendingZeros && !overflow; ++k) {
            if (significand > UINT64_MAX / 10)
                overflow = true;
            else
                significand *= 10;
        }
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Once overflow is set, the significand is no longer used as an integer: the literal ends
        // up as a double.
        if (significand > UINT64_MAX - d)
            overflow = true;
        significand += d;
        digits += pendingZeros + 1;
        pendingZeros = 0;
    };
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        digit(text[pos++]);
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            digit(text[pos++]);
            ++fractionDigits;
        }
    }
    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        // The parser has validated the text, so a character always follows the 'e'.
        if (text[pos] == '+' || text[pos] == '-')
            negativeExponent = text[pos++] == '-';
        // Beyond a billion the exact exponent no longer matters: the value is 0 or infinite either way.
        while (pos < text.size()) {
            // Capping the growth keeps exponent * 10 + 9 far inside int64 however many exponent
            // digits follow.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[pos] - '0');
            ++pos;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    // No nonzero digit was seen, so the value is zero whatever the exponent.
    if (digits == 0) {
        // 0, 0.0, 0e7 are the integer 0; with a minus sign the double -0 keeps the sign.
        if (!negative)
            out.form = LiteralNumber::Form::int64;
        return out;
    }
    // value = significand x 10^scale
    const std::int64_t scale = exponent - fractionDigits + pendingZeros;
    out.order = scale + digits;
    // The significand ends in a nonzero digit, so a negative scale always leaves a fraction. An
    // order above 20 means at least 10^20, beyond UINT64_MAX. Both stay real, and order is already
    // set for literalDouble.
    if (scale < 0 || out.order > 20 || overflow)
        return out;
    std::uint64_t m = significand;
    // Multiplies the trailing zeros and exponent back in, e.g. "5e2" gives 5 x 10 x 10 = 500;
    // leaving the 64-bit range leaves the literal real.
    for (std::int64_t k = 0; k < scale; ++k) {
        if (m > UINT64_MAX / 10)
            return out;
        m *= 10;
    }
    // Non-negative values up to INT64_MAX become int64 and larger ones uint64. Negative values
    // down to -2^63 become int64; anything more negative stays real.
    if (!negative && m <= static_cast<std::uint64_t>(INT64_MAX)) {
        out.form = LiteralNumber::Form::int64;
        out.i = static_cast<std::int64_t>(m);
    } else if (!negative) {
        out.form = LiteralNumber::Form::uint64;
        out.u = m;
    } else if (m <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        out.form = LiteralNumber::Form::int64;
        // The negation is done in unsigned arithmetic so that m = 2^63 still yields INT64_MIN.
        out.i = static_cast<std::int64_t>(0 - m);
    }
    return out;
}

// The correctly rounded double of a JSON number literal; beyond the double range an infinity, below it a
// zero, each with the literal's sign.
double literalDouble(std::string_view text, std::int64_t order) {
    double d = 0;
    // from_chars in its general format accepts every validated JSON number. On result_out_of_range
    // it leaves d untouched, so the result is chosen from order instead.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // An order above 0 means a magnitude of at least 1, so out of range is an overflow, e.g.
        // "1e400" gives infinity. Otherwise it is an underflow, e.g. "-1e-400" gives -0.0.
        d = order > 0 ? HUGE_VAL : 0.0;
        return text[0] == '-' ? -d : d;
    }
    return d;
}

// Builds the same boost::json::value as boost::json::parser, but numbers come from their literal text.
class ExactNumberHandler {
public:
    // The limits basic_parser checks its handler against, set to the Boost.JSON container maxima.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    // The value_stack uses the caller's scratch buffer first and the default storage after it; it
    // must be reset before the first push.
    ExactNumberHandler(unsigned char* buffer, std::size_t size) : st(boost::json::storage_ptr(), buffer, size) {
        st.reset();
    }

    boost::json::value_stack st;

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return true; }
    // Nothing is pushed at the start of an object; at its end the n pending key/value pairs are
    // gathered into one object.
    bool on_object_end(std::size_t n, boost::json::error_code&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(boost::json::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::json::error_code&) {
        st.push_array(n);
        return true;
    }
    // Key pieces are accumulated, and push_key joins them with the final piece.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        st.push_string(s);
        return true;
    }
    // A literal split over several input pieces; parseJson hands the text over whole, so this is rare.
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
        numberPart_.append(s.data(), s.size());
        return true;
    }
    // When pieces were collected, s holds only the last piece, so pushLiteral rebuilds and
    // rechecks the whole literal.
    bool on_int64(std::int64_t i, boost::json::string_view s, boost::json::error_code&) {
        // Only "-0" needs a second look: the integer 0 has no sign.
        if (!numberPart_.empty())
            pushLiteral(s);
        else if (i == 0 && !s.empty() && s[0] == '-')
            st.push_double(-0.0);
        else
            st.push_int64(i);
        return true;
    }
    // An unsigned report is already the literal's exact whole value, so the collected pieces are
    // only discarded.
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
        numberPart_.clear();
        st.push_uint64(u);
        return true;
    }
    // The parser's double is ignored and recomputed from the text, which also turns "5.0" or "5e2"
    // into integers.
    bool on_double(double, boost::json::string_view s, boost::json::error_code&) {
        pushLiteral(s);
        return true;
    }
    bool on_bool(bool b, boost::json::error_code&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(boost::json::error_code&) {
        st.push_null();
        return true;
    }
    // Nothing from a comment is kept in the value.
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    void pushLiteral(boost::json::string_view last) {
        std::string_view text(last.data(), last.size());
        // Joins the collected pieces with the last one. numberPart_ is cleared afterwards so the
        // next number starts empty.
        if (!numberPart_.empty()) {
            numberPart_.append(last.data(), last.size());
            text = numberPart_;
        }
        const LiteralNumber n = classifyLiteral(text);
        switch (n.form) {
        case LiteralNumber::Form::int64:
            st.push_int64(n.i);
            break;
        case LiteralNumber::Form::uint64:
            st.push_uint64(n.u);
            break;
        case LiteralNumber::Form::real:
            st.push_double(literalDouble(text, n.order));
            break;
        }
        numberPart_.clear();
    }

    std::string numberPart_;
};

} // namespace

boost::json::value parseJson(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = jsonMaxDepth;
    // basic_parser forwards this buffer to the handler's constructor, where it becomes the
    // value_stack's scratch storage.
    unsigned char temp[BOOST_JSON_STACK_BUFFER_SIZE];
    boost::json::basic_parser<ExactNumberHandler> parser(options, temp, sizeof temp);
    boost::json::error_code ec;
    // more = false declares this the whole input; the return value is how many bytes were
    // consumed.
    const std::size_t n = parser.write_some(false, text.data(), text.size(), ec);
    // Stopping early without an error means something other than white space follows the value.
    if (!ec && n < text.size())
        ec = boost::json::error::extra_data;
    if (ec)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, {}, {}, {},
                              "The given data was not valid JSON: " + ec.message());
    // Hands over the finished value built from the pushed events.
    return parser.handler().st.release();
}

namespace {

// Holds references to the output string and the options, so it must not outlive either.
class Writer {
public:
    Writer(std::string& out, const JsonWriteOptions& options) : out_(out), options_(options) {}

    // depth counts nesting levels and only affects indentation when pretty printing.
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
        // 24 characters hold the 20 digits of any 64-bit value plus a sign.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        out_.append(buf, r.ptr);
    }

    void appendDouble(double d) {
        if (!std::isfinite(d))
            throw std::invalid_argument("JSON has no form for a non-finite number");
        // Whole doubles below 1e16 convert to int64 exactly, e.g. 12.0 gives "12", while 1e16 goes
        // to formatDouble.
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
        // Bytes that need no escape are copied in runs, e.g. "a\nb" appends "a", then "\\n", then
        // "b" at the end.
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Reading the byte as unsigned keeps bytes from 0x80 upward out of the control range,
            // so UTF-8 passes through unchanged.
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
        // Two spaces per nesting level.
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
        // An empty array stays "[]" even when pretty printed; the same holds for objects below.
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
            // Sorting pointers orders the members without copying any of them; the keys are
            // compared as string_view.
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
    // options lives on as the parameter for the whole write, which the Writer's reference needs.
    Writer(out, options).write(value, 0);
    return out;
}

} // namespace platform
