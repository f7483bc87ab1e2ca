/*
 * Tests the ParamName and RequestName tables. It pins their sizes and checks that every entry has
 * its own raw value and name, that name() agrees with the table, and that every raw value maps
 * back to its entry. Raw values sit on both sides of the gaps in the numbering, and values in a
 * gap must map to no entry. ParamName must also keep its table order, which is not the order of
 * its raw values.
 */
#include "NvrAPI/ParamName.hpp"
#include "NvrAPI/RequestName.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace nvr;

namespace {

// A set's insert returns false in .second when the key is already there, so a repeated raw value
// or name fails that entry.
template <class Table> void expectTableIsConsistent(const Table& table) {
    std::set<std::int64_t> raws;
    std::set<std::string_view> names;
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(raws.insert(rawValue(entry.value)).second) << "raw value used twice";
        EXPECT_TRUE(names.insert(entry.name).second) << "name used twice";
        EXPECT_EQ(name(entry.value), entry.name);
    }
}

} // namespace

TEST(VocabularyTest, EveryCaseHasItsOwnRawValueAndName) {
    // These counts pin the table sizes, so an entry that is added or removed shows up here.
    EXPECT_EQ(kParamNameTable.size(), 189u);
    EXPECT_EQ(kRequestNameTable.size(), 148u);
    expectTableIsConsistent(kParamNameTable);
    expectTableIsConsistent(kRequestNameTable);
    for (const auto& entry : kParamNameTable)
        EXPECT_EQ(paramNameFromRaw(rawValue(entry.value)), entry.value) << entry.name;
    for (const auto& entry : kRequestNameTable)
        EXPECT_EQ(requestNameFromRaw(rawValue(entry.value)), entry.value) << entry.name;
}

// Single-letter cases and the recorder's spellings are where a generated list goes wrong first.
TEST(VocabularyTest, ParamNameRawValuesAtTheGapsAndOddSpellings) {
    struct Case {
        std::int64_t raw;
        std::optional<ParamName> expected;
        std::string_view name;
    };
    // The numbering has gaps, such as 13, 30 to 50, 127 and 10013, and a raw value in a gap gives
    // no name. The empty names are never compared, because the name is checked only when a value
    // is found.
    const std::vector<Case> cases{
        {0, ParamName::Invalid, "Invalid"},
        {12, ParamName::Password, "Password"},
        {13, std::nullopt, ""},
        {14, ParamName::IsPtz_Deprecated, "IsPtz_Deprecated"},
        {30, std::nullopt, ""},
        {31, std::nullopt, ""},
        {50, std::nullopt, ""},
        {51, ParamName::NeedAudio, "NeedAudio"},
        {92, ParamName::ScheduleiPhonePushOnMotion, "ScheduleiPhonePushOnMotion"},
        {99, std::nullopt, ""},
        {101, ParamName::A, "A"},
        {124, ParamName::X, "X"},
        {126, ParamName::Z, "Z"},
        {127, std::nullopt, ""},
        {150, ParamName::OnvifHeader, "OnvifHeader"},
        {208, std::nullopt, ""},
        {221, ParamName::appAboutPartnerUrl, "appAboutPartnerUrl"},
        {223, std::nullopt, ""},
        {300, ParamName::RtspDriver, "RtspDriver"},
        {1002, ParamName::CapsNumberOfInputs, "CapsNumberOfInputs"},
        {5999, ParamName::CameraAnalyticsLast, "CameraAnalyticsLast"},
        {7000, ParamName::MotionDetectionPolygons, "MotionDetectionPolygons"},
        {10006, std::nullopt, ""},
        {10007, ParamName::CurrentOnlineState, "CurrentOnlineState"},
        {10012, ParamName::CalculatedBase64DigestNonce, "CalculatedBase64DigestNonce"},
        {10013, std::nullopt, ""},
        {10106, ParamName::ConnectingMessage, "ConnectingMessage"},
        {-1, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        auto found = paramNameFromRaw(c.raw);
        EXPECT_EQ(found, c.expected);
        if (found)
            EXPECT_EQ(name(*found), c.name);
    }
}

TEST(VocabularyTest, ParamNameKeepsTheRecordersDeclarationOrder) {
    // positionOf returns the table size when a value is missing, and that can never equal another
    // position plus one, so a missing entry fails these checks.
    auto positionOf = [](ParamName value) {
        for (std::size_t i = 0; i < kParamNameTable.size(); ++i)
            if (kParamNameTable[i].value == value)
                return i;
        return kParamNameTable.size();
    };
    EXPECT_EQ(positionOf(ParamName::appAboutPartnerUrl), positionOf(ParamName::appAboutAppUrl) + 1);
    EXPECT_EQ(positionOf(ParamName::appBuiltInHelpUrl), positionOf(ParamName::appAboutPartnerUrl) + 1);
    // CurrentOnlineState (10007) comes right after ConnectingMessage (10106), so the table is not
    // sorted by raw value.
    EXPECT_EQ(positionOf(ParamName::CurrentOnlineState), positionOf(ParamName::ConnectingMessage) + 1);
    EXPECT_EQ(kParamNameTable.front().value, ParamName::Invalid);
    // The last entry is CalculatedBase64DigestNonce (10012), not the entry with the largest raw
    // value.
    EXPECT_EQ(kParamNameTable.back().value, ParamName::CalculatedBase64DigestNonce);
}

TEST(VocabularyTest, RequestNameRawValuesAtTheGaps) {
    struct Case {
        std::int64_t raw;
        std::optional<RequestName> expected;
    };
    // Request numbers form separate blocks, such as 0 to 12, 20 to 31, 100 to 153, 158 to 177 and
    // 200 to 233, with None at 1000. Numbers just outside each block give no request.
    const std::vector<Case> cases{
        {0, RequestName::Init0},
        {12, RequestName::Init12},
        {13, std::nullopt},
        {19, std::nullopt},
        {20, RequestName::InitOptional0},
        {31, RequestName::InitialConnect},
        {32, std::nullopt},
        {100, RequestName::GetRecorders},
        {153, RequestName::UpdateUser},
        {154, std::nullopt},
        {157, std::nullopt},
        {158, RequestName::GetSystemInfo},
        {177, RequestName::RemoveCloudToken},
        {178, std::nullopt},
        {179, std::nullopt},
        {180, RequestName::GetCloudUploadHistory},
        {182, RequestName::Download},
        {183, std::nullopt},
        {199, std::nullopt},
        {200, RequestName::PtzContUp},
        {233, RequestName::DeleteMotionSearch},
        {234, std::nullopt},
        {300, RequestName::GetVmdState},
        {310, RequestName::User9},
        {311, std::nullopt},
        {1000, RequestName::None},
        {1001, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(requestNameFromRaw(c.raw), c.expected);
    }
    EXPECT_EQ(name(RequestName::RTSP), "RTSP");
    // RTSP has raw value 129, which lies inside the block that starts at 100.
    EXPECT_EQ(rawValue(RequestName::RTSP), 129);
    EXPECT_EQ(name(RequestName::APNSSubscribe), "APNSSubscribe");
}
