/*
 * Tests NVRConnectionRecord's two text forms. encoded() writes compact JSON, and decode() reads
 * that JSON and an older six-field form separated by bars, returning an empty optional for
 * anything it refuses. fullRecord sets every optional field and minimalRecord leaves them all
 * absent; expectSameFields compares the two field by field. The tests fix the exact JSON text,
 * round trips, one rule for unwritable values in both directions with fallbackText as the output,
 * strict integer and type checks, bit-exact times, and the refusal of huge older-form input under
 * a memory limit.
 */
#include "NvrNet/Trust/NVRConnectionRecord.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using nvr::NVRConnectionRecord;

// Its computer name has a slash, quotes and a two-byte UTF-8 character, and its certificate bytes
// give Base64 text with a slash in it, so escaping is exercised in both kinds of string.
NVRConnectionRecord fullRecord() {
    return NVRConnectionRecord{
        .version = 2,
        .registeredAt = 755'000'123.25,
        .addresses = {"192.168.1.20:8443", "nvr.local:8443", "[fe80::1]:8443"},
        .appName = "Vantorix Manager",
        .appVersion = "1.0 (1)",
        .computerName = "Office Mac / Rack \"B\" \xC3\xA9",
        .tlsCertificate = std::vector<std::uint8_t>{0x30, 0x82, 0x01, 0x0a, 0xff, 0xfe, 0x00},
        .httpsPort = 8443,
        .httpPort = 8080,
        .ownerDeviceName = "Anna's MacBook",
        .isDaemon = true,
    };
}

// Required fields zero or empty, and every optional field absent.
NVRConnectionRecord minimalRecord() {
    return NVRConnectionRecord{
        .version = 2,
        .registeredAt = 0,
        .addresses = {},
        .appName = "",
        .appVersion = "",
        .computerName = "",
        .tlsCertificate = std::nullopt,
        .httpsPort = 0,
        .httpPort = std::nullopt,
        .ownerDeviceName = std::nullopt,
        .isDaemon = std::nullopt,
    };
}

// Field by field, so a failure names the field that differs.
void expectSameFields(const NVRConnectionRecord& actual, const NVRConnectionRecord& expected) {
    EXPECT_EQ(actual.version, expected.version);
    EXPECT_EQ(actual.registeredAt, expected.registeredAt);
    EXPECT_EQ(actual.addresses, expected.addresses);
    EXPECT_EQ(actual.appName, expected.appName);
    EXPECT_EQ(actual.appVersion, expected.appVersion);
    EXPECT_EQ(actual.computerName, expected.computerName);
    EXPECT_EQ(actual.tlsCertificate, expected.tlsCertificate);
    EXPECT_EQ(actual.httpsPort, expected.httpsPort);
    EXPECT_EQ(actual.httpPort, expected.httpPort);
    EXPECT_EQ(actual.ownerDeviceName, expected.ownerDeviceName);
    EXPECT_EQ(actual.isDaemon, expected.isDaemon);
}

TEST(NVRConnectionRecordTest, EncodesCompactJsonWithEscapedSlashesAndBase64Certificate) {
    auto record = fullRecord();
    // 60.5 prints exactly, so the expected text can be spelled out.
    record.registeredAt = 60.5;
    EXPECT_EQ(
        record.encoded(),
        R"j({"version":2,"registeredAt":60.5,"addresses":["192.168.1.20:8443","nvr.local:8443","[fe80::1]:8443"],)j"
        R"j("appName":"Vantorix Manager","appVersion":"1.0 (1)","computerName":"Office Mac \/ Rack \"B\" )j"
        "\xC3\xA9"
        R"j(","tlsCertificate":"MIIBCv\/+AA==","httpsPort":8443,"httpPort":8080,)j"
        R"j("ownerDeviceName":"Anna's MacBook","isDaemon":true})j");
}

// Absent optionals are left out rather than written as null, and the minimal record's text is
// exactly the 106-byte fallbackText, which must also decode back to that record.
TEST(NVRConnectionRecordTest, AbsentOptionalFieldsAreLeftOutAndMatchTheMinimalText) {
    auto text = minimalRecord().encoded();
    EXPECT_EQ(text, NVRConnectionRecord::fallbackText);
    EXPECT_EQ(NVRConnectionRecord::fallbackText.size(), 106u);
    for (auto key : {"tlsCertificate", "httpPort", "ownerDeviceName", "isDaemon", "null"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    auto decoded = NVRConnectionRecord::decode(NVRConnectionRecord::fallbackText);
    ASSERT_TRUE(decoded);
    expectSameFields(*decoded, minimalRecord());
}

TEST(NVRConnectionRecordTest, EncodedRecordsDecodeToTheSameFields) {
    std::vector<NVRConnectionRecord> records = {fullRecord(), minimalRecord()};
    // Covers a false flag, an empty certificate as distinct from an absent one, a version other
    // than 2, and a tiny negative time.
    auto daemonFalse = fullRecord();
    daemonFalse.isDaemon = false;
    daemonFalse.tlsCertificate = std::vector<std::uint8_t>{};
    daemonFalse.registeredAt = -1.0e-7;
    daemonFalse.version = 5;
    records.push_back(daemonFalse);
    // Extreme values: 64-bit port limits in both directions and a time of 1e300.
    auto large = minimalRecord();
    large.registeredAt = 1.0e300;
    large.httpsPort = std::numeric_limits<std::int64_t>::max();
    large.httpPort = std::numeric_limits<std::int64_t>::min();
    records.push_back(large);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        auto text = records[i].encoded();
        auto decoded = NVRConnectionRecord::decode(text);
        ASSERT_TRUE(decoded) << text;
        expectSameFields(*decoded, records[i]);
    }
}

// One rule for both directions: a value that cannot be written is not read either, so every record that
// decodes also encodes as itself, and a record that cannot be written becomes the fixed minimal text.
TEST(NVRConnectionRecordTest, ValueThatCannotBeWrittenIsNeitherWrittenNorRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Unwritable {
        const char* name;
        double registeredAt;
        std::string computerName;
    };
    // Each unwritable value makes encoded() return fallbackText without throwing.
    for (const auto& c :
         {Unwritable{"NaN time", nan, "Mac"}, Unwritable{"infinite time", inf, "Mac"},
          Unwritable{"negative infinite time", -inf, "Mac"}, Unwritable{"name not UTF-8", 1.0, "Mac\xFF"}}) {
        SCOPED_TRACE(c.name);
        auto record = fullRecord();
        record.registeredAt = c.registeredAt;
        record.computerName = c.computerName;
        std::string text;
        EXPECT_NO_THROW(text = record.encoded());
        EXPECT_EQ(text, NVRConnectionRecord::fallbackText);
    }

    // Completes the required members, so only the time decides whether the text is read.
    const std::string rest = R"(,"addresses":[],"appName":"","appVersion":"","computerName":"","httpsPort":0})";
    // 1e400 overflows a double in either sign. The older form is held to the same time and UTF-8
    // rules as JSON.
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"time beyond double", R"({"version":2,"registeredAt":1e400)" + rest},
        {"negative time beyond double", R"({"version":2,"registeredAt":-1e400)" + rest},
        {"older form time beyond double", "1|1e400|h:1|A|B|C"},
        {"older form name not UTF-8", "1|0|h:1|A|B|Mac\xFF"},
        {"older form address not UTF-8", "1|0|h\xC3:1|A|B|C"},
    };
    for (const auto& [name, text] : unreadable) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(NVRConnectionRecord::decode(text)) << text;
    }
    // The largest finite times are both written and read.
    for (const std::string time : {"1.7976931348623157e308", "-1.7976931348623157e308"}) {
        // The largest finite time in each sign is read, and writes as its own text rather than the
        // fallback.
        auto record = NVRConnectionRecord::decode(R"({"version":2,"registeredAt":)" + time + rest);
        ASSERT_TRUE(record) << time;
        EXPECT_NE(record->encoded(), NVRConnectionRecord::fallbackText);
    }
}

struct JsonCase {
    std::string name;
    std::string text;
    bool decodes;
};

TEST(NVRConnectionRecordTest, JsonFormNeedsTheRequiredMembersWithTheirTypes) {
    const std::string base =
        R"("registeredAt":1,"addresses":["a:1"],"appName":"A","appVersion":"1","computerName":"C")";
    // Member order does not matter, extra members are ignored and optional members may be null. A
    // missing or null required member, or a value of the wrong type, fails the whole record.
    const std::vector<JsonCase> cases = {
        {"version 5 is kept", R"({"version":5,)" + base + R"(,"httpsPort":1})", true},
        {"extra member ignored", R"({"version":2,)" + base + R"(,"httpsPort":1,"extra":[1,{}]})", true},
        {"optional members null",
         R"({"version":2,)" + base +
             R"(,"httpsPort":1,"tlsCertificate":null,"httpPort":null,)"
             R"("ownerDeviceName":null,"isDaemon":null})",
         true},
        {"members in another order", R"({"httpsPort":1,)" + base + R"(,"version":2})", true},
        {"httpsPort missing", R"({"version":2,)" + base + "}", false},
        {"version missing", "{" + base + R"(,"httpsPort":1})", false},
        {"required member null", R"({"version":2,)" + base + R"(,"httpsPort":null})", false},
        {"port as text", R"({"version":2,)" + base + R"(,"httpsPort":"1"})", false},
        {"port with a fraction", R"({"version":2,)" + base + R"(,"httpsPort":1.5})", false},
        {"isDaemon as number", R"({"version":2,)" + base + R"(,"httpsPort":1,"isDaemon":1})", false},
        {"httpPort as text", R"({"version":2,)" + base + R"(,"httpsPort":1,"httpPort":"80"})", false},
        {"certificate not Base64", R"({"version":2,)" + base + R"(,"httpsPort":1,"tlsCertificate":"***"})", false},
        {"address not a string",
         R"({"version":2,"registeredAt":1,"addresses":[1],"appName":"A","appVersion":"1",)"
         R"("computerName":"C","httpsPort":1})",
         false},
        {"malformed JSON", R"({"version":2,)", false},
        {"not an object", "{", false},
        {"blank before the brace", R"( {"version":2,)" + base + R"(,"httpsPort":1})", false},
        // Integers are judged from the literal: a value that is whole only once rounded to a double, or
        // lies outside 64 bits, is no version or port.
        {"version whole in another form", R"({"version":2.0e0,)" + base + R"(,"httpsPort":1})", true},
        {"version below 64 bits", R"({"version":-9223372036854775809,)" + base + R"(,"httpsPort":1})", false},
        {"version rounding to -2^63", R"({"version":-9223372036854776000,)" + base + R"(,"httpsPort":1})", false},
        {"port with a hidden fraction", R"({"version":2,)" + base + R"(,"httpsPort":4503599627370497.5})", false},
        {"port a tiny bit above 80", R"({"version":2,)" + base + R"(,"httpsPort":80.0000000000000001})", false},
        {"httpPort above 64 bits", R"({"version":2,)" + base + R"(,"httpsPort":1,"httpPort":18446744073709551615})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NVRConnectionRecord::decode(c.text).has_value(), c.decodes) << c.text;
    }
    // cases[0] has version 5 and no isDaemon. EXPECT_FALSE on the optional checks that isDaemon is
    // absent.
    auto five = NVRConnectionRecord::decode(cases[0].text);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->version, 5);
    EXPECT_EQ(five->httpsPort, 1);
    EXPECT_FALSE(five->isDaemon);
}

// The defaults are the fields expected for a case that does not decode, or one that leaves them
// empty.
struct LegacyCase {
    std::string name;
    std::string text;
    bool decodes;
    double registeredAt = 0;
    std::vector<std::string> addresses = {};
    std::int64_t httpsPort = 0;
    std::string appName = "", appVersion = "", computerName = "";
};

TEST(NVRConnectionRecordTest, OlderFormReadsSixBarSeparatedFields) {
    // The older form needs exactly six pieces with "1" first and a plain decimal time (no blanks,
    // inf, nan, hex or empty). Addresses are split on ';' with empty pieces dropped. httpsPort is
    // the first address's port, so "signed port" yields 80. It is 0 when that port is absent or
    // beyond 64 bits, and the record still decodes. Text fields keep their blanks, and -1.5e3
    // reads as -1500.
    const std::vector<LegacyCase> cases = {
        {"two addresses",
         "1|60.5|10.0.0.2:8443;10.0.0.3:8443|Viewer|2.1|Office Mac",
         true,
         60.5,
         {"10.0.0.2:8443", "10.0.0.3:8443"},
         8443,
         "Viewer",
         "2.1",
         "Office Mac"},
        {"no addresses", "1|0||App|1|Mac", true, 0, {}, 0, "App", "1", "Mac"},
        {"address without port", "1|0|10.0.0.2|App|1|Mac", true, 0, {"10.0.0.2"}, 0, "App", "1", "Mac"},
        {"IPv6 address", "1|0|[fe80::1]:8443|App|1|Mac", true, 0, {"[fe80::1]:8443"}, 8443, "App", "1", "Mac"},
        {"empty address pieces dropped", "1|0|a;;b|||", true, 0, {"a", "b"}, 0},
        {"signed port", "1|0|h:+80;x:1|A|B|C", true, 0, {"h:+80", "x:1"}, 80, "A", "B", "C"},
        {"port beyond 64 bits",
         "1|0|h:99999999999999999999|A|B|C",
         true,
         0,
         {"h:99999999999999999999"},
         0,
         "A",
         "B",
         "C"},
        {"exponent time", "1|-1.5e3|h:1| a | b | c ", true, -1500, {"h:1"}, 1, " a ", " b ", " c "},
        {"first piece 2", "2|60.5|10.0.0.2:8443|Viewer|2.1|Office Mac", false},
        {"seventh piece", "1|60.5|10.0.0.2:8443|Viewer|2.1|Office Mac|x", false},
        {"five pieces", "1|60.5|10.0.0.2:8443|Viewer|2.1", false},
        {"time not a number", "1|abc|10.0.0.2:8443|Viewer|2.1|Office Mac", false},
        {"time with a blank", "1| 60.5|h:1|A|B|C", false},
        {"time infinite", "1|inf|h:1|A|B|C", false},
        {"time NaN", "1|nan|h:1|A|B|C", false},
        {"time hexadecimal", "1|0x10|h:1|A|B|C", false},
        {"time empty", "1||h:1|A|B|C", false},
        {"empty text", "", false},
        {"blanks only", "   ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = NVRConnectionRecord::decode(c.text);
        ASSERT_EQ(record.has_value(), c.decodes) << c.text;
        if (!record) {
            continue;
        }
        // Older-form records read as version 1 with every optional field absent.
        EXPECT_EQ(record->version, 1);
        EXPECT_EQ(record->registeredAt, c.registeredAt);
        EXPECT_EQ(record->addresses, c.addresses);
        EXPECT_EQ(record->httpsPort, c.httpsPort);
        EXPECT_EQ(record->appName, c.appName);
        EXPECT_EQ(record->appVersion, c.appVersion);
        EXPECT_EQ(record->computerName, c.computerName);
        EXPECT_FALSE(record->tlsCertificate);
        EXPECT_FALSE(record->httpPort);
        EXPECT_FALSE(record->ownerDeviceName);
        EXPECT_FALSE(record->isDaemon);
    }
}

TEST(NVRConnectionRecordTest, OlderFormRecordIsRewrittenAsJson) {
    auto record = NVRConnectionRecord::decode("1|60.5|10.0.0.2:8443|Viewer|2.1|Office Mac");
    ASSERT_TRUE(record);
    // Written back it becomes JSON, and reading that JSON keeps every field, version 1 included.
    auto again = NVRConnectionRecord::decode(record->encoded());
    ASSERT_TRUE(again);
    expectSameFields(*again, *record);
}

// An absent flag and false both give false.
TEST(NVRConnectionRecordTest, DaemonFlagIsTrueOnlyWhenPresentAndTrue) {
    auto record = minimalRecord();
    const std::vector<std::pair<std::optional<bool>, bool>> cases = {
        {std::nullopt, false}, {false, false}, {true, true}};
    for (const auto& [flag, expected] : cases) {
        record.isDaemon = flag;
        EXPECT_EQ(record.isDaemonRecord(), expected);
    }
}

TEST(NVRConnectionRecordTest, RegistrationTimesReadBackBitForBit) {
    // A fixed seed, so the same times are tried on every run.
    std::mt19937_64 random(7);
    // Edge values: negative zero, the smallest subnormal and the largest finite double.
    std::vector<double> times{1747979714.9479861, -0.0, 5e-324, 1.7976931348623157e308};
    for (int i = 0; i < 20'000; ++i)
        times.push_back(1.7e9 + static_cast<double>(random() % 100'000'000) +
                        std::ldexp(static_cast<double>(random() >> 11), -53));
    for (int i = 0; i < 20'000; ++i)
        if (const double d = std::bit_cast<double>(random()); std::isfinite(d))
            times.push_back(d);
    std::size_t changed = 0;
    for (double t : times) {
        auto record = minimalRecord();
        record.registeredAt = t;
        auto back = NVRConnectionRecord::decode(record.encoded());
        ASSERT_TRUE(back) << record.encoded();
        // Compares bit patterns, so -0.0 read back as 0.0 counts as a change. Only the first three
        // changes are printed.
        if (std::bit_cast<std::uint64_t>(back->registeredAt) != std::bit_cast<std::uint64_t>(t) && ++changed <= 3)
            ADD_FAILURE() << record.encoded() << " read back as " << std::hexfloat << back->registeredAt;
    }
    EXPECT_EQ(changed, 0u);
}

TEST(NVRConnectionRecordTest, HugeOlderFormTextIsRefusedWithoutMemoryOrException) {
    // decode must be noexcept, so a failed allocation cannot escape as an exception.
    static_assert(noexcept(NVRConnectionRecord::decode({})));
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    GTEST_SKIP() << "an address-space limit cannot work under the address sanitizer";
#else
    // 100 MB of separators: the pieces alone would take gigabytes. A child with little address space to
    // spare must still get "no record" quickly.
    const std::string bars(100'000'000, '|');
    // Forks so that the address-space limit set below binds only the child, not the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        std::size_t used = 0;
        // The first statm field is the process size in pages. The limit becomes that size in bytes
        // plus 256 MiB (256 << 20 bytes).
        if (FILE* status = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(status, "%zu", &used) != 1)
                used = 0;
            std::fclose(status);
        }
        limit.rlim_cur = used * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        int code = 3;
        try {
            code = NVRConnectionRecord::decode(bars).has_value() ? 1 : 0;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Exit 0 means decode returned no record within the limit.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoded, 2: threw";
#endif
}

} // namespace
