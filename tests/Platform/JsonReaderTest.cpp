#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Text/Numbers.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::JsonArrayReader;
using platform::JsonDecodeError;
using platform::JsonObjectReader;
using platform::JsonValueReader;
using Kind = JsonDecodeError::Kind;

// The outcome of one read as text: the value, or "error:<kind>".
template <class T> std::string readAsText(const boost::json::value& v) {
    try {
        const T x = JsonValueReader(v).as<T>();
        if constexpr (std::is_same_v<T, std::string>)
            return x;
        else if constexpr (std::is_same_v<T, bool>)
            return x ? "true" : "false";
        else if constexpr (std::is_same_v<T, double>)
            return platform::formatDouble(x);
        else
            return std::to_string(x);
    } catch (const JsonDecodeError& e) {
        return "error:" + std::string(JsonDecodeError::kindName(e.kind()));
    }
}

struct StrictCase {
    const char* json;
    const char* expected;
};

void runStrictTable(const char* typeName, std::function<std::string(const boost::json::value&)> read,
                    const std::vector<StrictCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(typeName) + " from " + c.json);
        EXPECT_EQ(read(platform::parseJson(c.json)), c.expected);
    }
}

TEST(JsonStrictReadTest, IntegersAcceptOnlyFractionFreeNumbersInRange) {
    runStrictTable("Int64", readAsText<std::int64_t>,
                   {
                       {"5", "5"},
                       {"-5", "-5"},
                       {"5.0", "5"},
                       {"5e2", "500"},
                       {"-0.0", "0"},
                       {"9223372036854775807", "9223372036854775807"},
                       {"-9223372036854775808", "-9223372036854775808"},
                       {"9223372036854775808", "error:dataCorrupted"},
                       {"-9223372036854775809", "error:dataCorrupted"},
                       {"-9223372036854777856", "error:dataCorrupted"},
                       {"1e19", "error:dataCorrupted"},
                       {"2.5", "error:dataCorrupted"},
                       {"true", "error:typeMismatch"},
                       {"\"5\"", "error:typeMismatch"},
                       {"[5]", "error:typeMismatch"},
                       {"{}", "error:typeMismatch"},
                       {"null", "error:valueNotFound"},
                   });
    runStrictTable("Int32", readAsText<std::int32_t>,
                   {
                       {"2147483647", "2147483647"},
                       {"-2147483648", "-2147483648"},
                       {"2147483647.0", "2147483647"},
                       {"2147483648", "error:dataCorrupted"},
                       {"-2147483649", "error:dataCorrupted"},
                       {"2147483648.0", "error:dataCorrupted"},
                       {"4294967301", "error:dataCorrupted"},
                       {"0.5", "error:dataCorrupted"},
                       {"false", "error:typeMismatch"},
                   });
    runStrictTable("UInt32", readAsText<std::uint32_t>,
                   {
                       {"4294967295", "4294967295"},
                       {"0", "0"},
                       {"4294967296", "error:dataCorrupted"},
                       {"-1", "error:dataCorrupted"},
                   });
    runStrictTable("UInt64", readAsText<std::uint64_t>,
                   {
                       {"18446744073709551615", "18446744073709551615"},
                       {"9223372036854775808", "9223372036854775808"},
                       {"18446744073709551616", "error:dataCorrupted"},
                       {"-1", "error:dataCorrupted"},
                       {"\"1\"", "error:typeMismatch"},
                   });
}

TEST(JsonStrictReadTest, DoublesBooleansAndStringsKeepTheirJsonType) {
    runStrictTable("Double", readAsText<double>,
                   {
                       {"2.5", "2.5"},
                       {"12", "12.0"},
                       {"-9223372036854775808", "-9.223372036854776e+18"},
                       {"18446744073709551615", "1.8446744073709552e+19"},
                       {"true", "error:typeMismatch"},
                       {"\"1.5\"", "error:typeMismatch"},
                       {"null", "error:valueNotFound"},
                   });
    runStrictTable("Bool", readAsText<bool>,
                   {
                       {"true", "true"},
                       {"false", "false"},
                       {"1", "error:typeMismatch"},
                       {"0", "error:typeMismatch"},
                       {"\"true\"", "error:typeMismatch"},
                       {"null", "error:valueNotFound"},
                   });
    runStrictTable("String", readAsText<std::string>,
                   {
                       {"\"x\"", "x"},
                       {"\"\"", ""},
                       {"\"caf\\u00e9\"", "caf\xC3\xA9"},
                       {"5", "error:typeMismatch"},
                       {"true", "error:typeMismatch"},
                       {"[]", "error:typeMismatch"},
                       {"null", "error:valueNotFound"},
                   });
}

TEST(JsonObjectReaderTest, RequiredAndOptionalTellMissingNullAndWrongTypeApart) {
    const auto doc = platform::parseJson(R"({"n": 5, "nul": null, "s": "x"})");
    const JsonObjectReader r(doc);
    EXPECT_EQ(r.required<std::int64_t>("n"), 5);
    EXPECT_EQ(r.optional<std::int64_t>("n"), 5);
    EXPECT_EQ(r.optional<std::int64_t>("missing"), std::nullopt);
    EXPECT_EQ(r.optional<std::int64_t>("nul"), std::nullopt);
    EXPECT_TRUE(r.contains("nul"));
    EXPECT_FALSE(r.hasValue("nul"));
    EXPECT_FALSE(r.contains("missing"));

    struct ErrorCase {
        const char* name;
        std::function<void()> read;
        Kind kind;
        const char* path;
    };
    const ErrorCase cases[] = {
        {"required missing", [&] { r.required<std::int64_t>("missing"); }, Kind::keyNotFound, "missing"},
        {"required null", [&] { r.required<std::int64_t>("nul"); }, Kind::valueNotFound, "nul"},
        {"required wrong type", [&] { r.required<std::int64_t>("s"); }, Kind::typeMismatch, "s"},
        {"optional wrong type", [&] { r.optional<bool>("n"); }, Kind::typeMismatch, "n"},
        {"nested decoder on null", [&] { r.required("nul", [](const JsonObjectReader&) { return 0; }); },
         Kind::valueNotFound, "nul"},
        {"nested decoder on a string", [&] { r.required("s", [](const JsonObjectReader&) { return 0; }); },
         Kind::typeMismatch, "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.path(), c.path);
        }
    }
}

// A record decoder in the free-function form records use.
std::string diskIdFromJson(const boost::json::value& v) {
    return JsonObjectReader(v).required<std::string>("Id");
}

TEST(JsonObjectReaderTest, ErrorsNameTheFailingValueFromTheTopOfTheDocument) {
    const auto doc = platform::parseJson(R"({"disks": [{"Id": "a"}, {"Id": "b"}, {"Id": "c"}, {"Id": true}],
                               "a": {"b": [1, "x"]}, "list": [{"x": 1}, {"x": 2}, {"y": 3}]})");
    const JsonObjectReader r(doc);

    struct Case {
        const char* name;
        std::function<void()> read;
        Kind kind;
        const char* path;
        const char* what;
    };
    const Case cases[] = {
        {"element decoder taking an object reader",
         [&] { r.requiredArray("disks", [](const JsonObjectReader& d) { return d.required<std::string>("Id"); }); },
         Kind::typeMismatch, "disks[3].Id", "typeMismatch at disks[3].Id: expected String, found bool"},
        {"element decoder in free-function form", [&] { r.requiredArray("disks", diskIdFromJson); }, Kind::typeMismatch,
         "disks[3].Id", "typeMismatch at disks[3].Id: expected String, found bool"},
        {"vector of scalars", [&] { r.required<JsonObjectReader>("a").required<std::vector<std::int64_t>>("b"); },
         Kind::typeMismatch, "a.b[1]", "typeMismatch at a.b[1]: expected Int64, found string"},
        {"missing key inside an element",
         [&] { r.requiredArray("list", [](const JsonObjectReader& e) { return e.required<std::int64_t>("x"); }); },
         Kind::keyNotFound, "list[2].x", "keyNotFound at list[2].x: No value associated with key \"x\""},
        {"nested object through a free function",
         [&] { r.required("a", [](const boost::json::value& v) { return JsonObjectReader(v).required<bool>("b"); }); },
         Kind::typeMismatch, "a.b", "typeMismatch at a.b: expected Bool, found array"},
        {"index past the end", [&] { r.required<JsonArrayReader>("list")[3]; }, Kind::dataCorrupted, "list[3]",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.path(), c.path);
            if (c.what)
                EXPECT_EQ(std::string(e.what()), c.what);
            EXPECT_EQ(e.debugDescription(), e.what());
        }
    }
}

TEST(JsonArrayReaderTest, TopLevelArraysReadElementByElement) {
    const auto doc = platform::parseJson(R"([{"x": 1}, {"x": 2}, {"x": "3"}])");
    const JsonArrayReader a(doc);
    EXPECT_EQ(a.size(), 3u);
    try {
        a.map([](const JsonObjectReader& e) { return e.required<std::int64_t>("x"); });
        ADD_FAILURE() << "no error";
    } catch (const JsonDecodeError& e) {
        EXPECT_EQ(e.path(), "[2].x");
    }
    const auto firstTwo = JsonArrayReader(platform::parseJson(R"([1, 2])")).elements<std::int64_t>();
    EXPECT_EQ(firstTwo, (std::vector<std::int64_t>{1, 2}));
    EXPECT_THROW(JsonObjectReader{doc}, JsonDecodeError);
    EXPECT_THROW(JsonArrayReader{platform::parseJson("{}")}, JsonDecodeError);
}

TEST(JsonObjectReaderTest, OptionalNestedValuesAreAbsentWhenMissingOrNull) {
    const auto doc = platform::parseJson(R"({"o": {"v": 1}, "n": null, "arr": [1, 2], "bad": 5})");
    const JsonObjectReader r(doc);
    auto inner = [](const JsonObjectReader& o) { return o.required<std::int64_t>("v"); };
    EXPECT_EQ(r.optional("o", inner), 1);
    EXPECT_EQ(r.optional("n", inner), std::nullopt);
    EXPECT_EQ(r.optional("missing", inner), std::nullopt);
    auto element = [](const JsonValueReader& v) { return v.as<std::int64_t>() * 10; };
    EXPECT_EQ(r.optionalArray("arr", element), (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(r.optionalArray("n", element), std::nullopt);
    EXPECT_THROW(r.optionalArray("bad", element), JsonDecodeError);
    EXPECT_THROW(r.optional("bad", inner), JsonDecodeError);
}

// ---- lenient readers ----

struct LenientCase {
    const char* value; // JSON text of the member "k", or nullptr for a missing key
    std::string expected;
};

void runLenientTable(const char* reader, const std::function<std::string(const JsonObjectReader&)>& read,
                     const std::vector<LenientCase>& cases) {
    for (const auto& c : cases) {
        const std::string doc = c.value ? std::string("{\"k\": ") + c.value + "}" : "{}";
        SCOPED_TRACE(std::string(reader) + " of " + doc);
        const auto v = platform::parseJson(doc);
        std::string got;
        try {
            got = read(JsonObjectReader(v));
        } catch (const JsonDecodeError& e) {
            got = "error:" + std::string(JsonDecodeError::kindName(e.kind())) + ":" + e.path() + ":" + e.description();
        }
        EXPECT_EQ(got, c.expected);
    }
}

template <class T> std::string optionalText(const std::optional<T>& v) {
    if (!v)
        return "none";
    if constexpr (std::is_same_v<T, bool>)
        return *v ? "true" : "false";
    else if constexpr (std::is_same_v<T, double>)
        return std::to_string(*v);
    else
        return std::to_string(*v);
}

TEST(JsonLenientReadTest, OlderShapesReadTextsNumbersAndBooleansLeniently) {
    runLenientTable("lenientString", [](const JsonObjectReader& r) { return r.lenientString("k"); },
                    {{"\"abc\"", "abc"},
                     {"7", "7"},
                     {"-3", "-3"},
                     {"2.5", ""},
                     {"true", ""},
                     {"null", ""},
                     {"{}", ""},
                     {nullptr, ""}});
    runLenientTable("lenientInt64", [](const JsonObjectReader& r) { return std::to_string(r.lenientInt64("k")); },
                    {{"1000", "1000"},
                     {"\"1000\"", "1000"},
                     {"\"+5\"", "5"},
                     {"\"-5\"", "-5"},
                     {"\"12abc\"", "0"},
                     {"\"\"", "0"},
                     {"\" 5\"", "0"},
                     {"\"5.0\"", "0"},
                     {"\"9223372036854775808\"", "0"},
                     {"\"-9223372036854775808\"", "-9223372036854775808"},
                     {"2.5", "0"},
                     {"true", "0"},
                     {"null", "0"},
                     {nullptr, "0"}});
    runLenientTable("lenientBool", [](const JsonObjectReader& r) { return r.lenientBool("k") ? "true" : "false"; },
                    {{"true", "true"},
                     {"false", "false"},
                     {"2", "true"},
                     {"-1", "true"},
                     {"0", "false"},
                     {"1.0", "true"},
                     {"0.0", "false"},
                     {"\"1\"", "true"},
                     {"\"True\"", "true"},
                     {"\"TRUE\"", "true"},
                     {"\"true\"", "true"},
                     {"\"0\"", "false"},
                     {"\"yes\"", "false"},
                     {"\" true\"", "false"},
                     {"\"01\"", "false"},
                     {"null", "false"},
                     {"[true]", "false"},
                     {nullptr, "false"}});
}

TEST(JsonLenientReadTest, PortsBooleanTextsAndNumberTexts) {
    runLenientTable("integerOrIntegerText",
                    [](const JsonObjectReader& r) { return optionalText(r.integerOrIntegerText("k")); },
                    {{"8443", "8443"},
                     {"\"8443\"", "8443"},
                     {"\"+8443\"", "8443"},
                     {"\"abc\"", "none"},
                     {"\"\"", "none"},
                     {"true", "none"},
                     {"null", "none"},
                     {"8443.5", "none"},
                     {nullptr, "none"}});
    runLenientTable("boolOrBoolText", [](const JsonObjectReader& r) { return optionalText(r.boolOrBoolText("k")); },
                    {{"true", "true"},
                     {"false", "false"},
                     {"\"1\"", "true"},
                     {"\"0\"", "false"},
                     {"\"True\"", "true"},
                     {"\"FALSE\"", "false"},
                     {"\"yes\"", "none"},
                     {"1", "none"},
                     {"null", "none"},
                     {nullptr, "none"}});
    runLenientTable("numberOrNumberText",
                    [](const JsonObjectReader& r) { return optionalText(r.numberOrNumberText("k")); },
                    {{"1.5", "1.500000"},
                     {"3", "3.000000"},
                     {"\"1.5\"", "1.500000"},
                     {"\"-2e3\"", "-2000.000000"},
                     {"\" 1.5\"", "none"},
                     {"\"1.5 \"", "none"},
                     {"\"1,5\"", "none"},
                     {"\"\"", "none"},
                     {"true", "none"},
                     {nullptr, "none"}});
}

// One integer rule for every reader: the literal's exact value must be whole and within the signed 64-bit
// range, in whatever form it is written.
TEST(JsonIntegerRuleTest, EveryReaderJudgesIntegersFromTheLiteralAlike) {
    struct Case {
        const char* literal;
        const char* integer; // the Int64 it is, or nullptr when it is none
    };
    const std::vector<Case> cases{
        {"7", "7"},
        {"7.0", "7"},
        {"1e3", "1000"},
        {"-0", "0"},
        {"1.0", "1"},
        {"0.0", "0"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", nullptr},
        {"-9223372036854776000", nullptr},
        {"4503599627370497.5", nullptr},
        {"80.0000000000000001", nullptr},
        {"18446744073709551615", nullptr},
        {"9223372036854775808", nullptr},
        {"2.5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const auto doc = platform::parseJson(std::string("{\"k\": ") + c.literal + "}");
        const JsonObjectReader r(doc);
        const std::string integer = c.integer ? c.integer : "";
        EXPECT_EQ(readAsText<std::int64_t>(doc.at("k")), c.integer ? integer : "error:dataCorrupted");
        EXPECT_EQ(r.lenientString("k"), integer);
        EXPECT_EQ(r.lenientInt64("k"), c.integer ? std::stoll(integer) : 0);
        EXPECT_EQ(r.lenientBool("k"), c.integer && integer != "0");
        EXPECT_EQ(optionalText(r.integerOrIntegerText("k")), c.integer ? integer : "none");
        std::string text;
        try {
            text = r.textOrInteger("k");
        } catch (const JsonDecodeError&) {
            text = "error";
        }
        EXPECT_EQ(text, c.integer ? integer : "error");
    }
}

TEST(JsonLenientReadTest, TextOrIntegerAndTextOrNumberFailWithTheirOwnDescription) {
    runLenientTable("textOrInteger", [](const JsonObjectReader& r) { return r.textOrInteger("k"); },
                    {{"\"17\"", "17"},
                     {"\"abc\"", "abc"},
                     {"17", "17"},
                     {"-3", "-3"},
                     {"2.5", "error:typeMismatch:k:Expected String or Int"},
                     {"true", "error:typeMismatch:k:Expected String or Int"},
                     {"null", "error:typeMismatch:k:Expected String or Int"},
                     {nullptr, "error:typeMismatch:k:Expected String or Int"}});
    runLenientTable("textOrNumber", [](const JsonObjectReader& r) { return r.textOrNumber("k"); },
                    {{"\"x\"", "x"},
                     {"12", "12.0"},
                     {"0.25", "0.25"},
                     {"-1.5", "-1.5"},
                     {"1e-05", "1e-05"},
                     {"true", "error:typeMismatch:k:Expected String or Double"},
                     {"null", "error:typeMismatch:k:Expected String or Double"},
                     {nullptr, "error:typeMismatch:k:Expected String or Double"}});
}

TEST(JsonDecodeErrorTest, PrefixingJoinsKeysWithDotsAndIndexesDirectly) {
    const JsonDecodeError e(Kind::keyNotFound, "Id", {}, {}, "gone");
    EXPECT_EQ(e.prefixed("disks[3]").path(), "disks[3].Id");
    EXPECT_EQ(JsonDecodeError(Kind::typeMismatch, "[2]", "Int64", "string").prefixed("list").path(), "list[2]");
    EXPECT_EQ(JsonDecodeError(Kind::typeMismatch, "", "Int64", "string").prefixed("x").path(), "x");
    EXPECT_EQ(e.prefixed("a").description(), "gone");
    EXPECT_EQ(std::string(JsonDecodeError(Kind::dataCorrupted, "", {}, {}, "bad").what()),
              "dataCorrupted at (top level): bad");
}

} // namespace
