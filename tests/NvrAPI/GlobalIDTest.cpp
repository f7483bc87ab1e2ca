/*
 * Checks how GlobalID packs two signed 32-bit ids into one int64, with the nvr id in the upper
 * half and the bits of the remote id in the lower half. Also checks unpacking back to signed
 * halves and the text "nvr:remote".
 */
#include "NvrAPI/GlobalID.hpp"

#include <gtest/gtest.h>

namespace {

namespace GlobalID = nvr::GlobalID;

// The lower half is not sign-extended. (0, -1) packs to 0xFFFFFFFF, which is 4294967295, and (2,
// INT32_MIN) packs to 0x280000000. (-1, 0) packs to -2^32.
TEST(GlobalIDTest, PackUnpackAndTextForSignedHalves) {
    struct Case {
        std::int32_t nvrId;
        std::int32_t remoteId;
        std::int64_t packed;
        std::string text;
    };
    const std::vector<Case> cases{
        {1, 5, 4294967301, "1:5"},
        {-1, -1, -1, "-1:-1"},
        {0, -1, 4294967295, "0:-1"},
        {0, 0, 0, "0:0"},
        {-1, 0, -4294967296, "-1:0"},
        {INT32_MIN, INT32_MIN, INT64_MIN + 0x80000000LL, "-2147483648:-2147483648"},
        {INT32_MAX, INT32_MAX, 0x7FFFFFFF7FFFFFFFLL, "2147483647:2147483647"},
        {2, INT32_MIN, 0x280000000LL, "2:-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GlobalID::pack(c.nvrId, c.remoteId), c.packed);
        EXPECT_EQ(GlobalID::unpack(c.packed), (GlobalID::Parts{c.nvrId, c.remoteId}));
        EXPECT_EQ(GlobalID::nvrId(c.packed), c.nvrId);
        EXPECT_EQ(GlobalID::remoteId(c.packed), c.remoteId);
        EXPECT_EQ(GlobalID::str(c.packed), c.text);
    }
    // This static_assert compiles only if pack can be used in a constant expression.
    static_assert(GlobalID::pack(1, 5) == 4294967301);
}

} // namespace
