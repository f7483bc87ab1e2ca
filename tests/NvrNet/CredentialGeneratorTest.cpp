#include "NvrNet/Trust/CredentialGenerator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using nvr::CredentialGenerator::alphabetIndexForWord;
using nvr::CredentialGenerator::generateAlphanumericPassword;

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

TEST(CredentialGeneratorTest, GivesExactlyTheRequestedLengthFromTheAlphabet) {
    for (std::int64_t length : std::vector<std::int64_t>{1, 2, 32, 1000}) {
        SCOPED_TRACE(length);
        const std::string password = generateAlphanumericPassword(length);
        ASSERT_EQ(password.size(), static_cast<std::size_t>(length));
        for (char c : password) {
            EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << "character " << int(c);
        }
    }
}

TEST(CredentialGeneratorTest, RefusesLengthsBelowOne) {
    for (std::int64_t length : std::vector<std::int64_t>{0, -1, INT64_MIN}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(generateAlphanumericPassword(length), std::invalid_argument);
    }
}

// Words chosen so that the low half of word * 62 lands on either side of the rejection threshold 16.
TEST(CredentialGeneratorTest, RejectsOnlyWordsWhoseLowProductIsBelowSixteen) {
    struct Case {
        std::uint64_t word;
        int index; // -1: discarded
    };
    const std::vector<Case> cases = {
        {0, -1},                      // low product 0
        {892584390663365401ULL, -1},  // low product 14
        {9223372036854775808ULL, -1}, // low product 0, high 31
        {8925843906633654008ULL, 30}, // low product exactly 16: kept
        {1, 0},                       // low product 62
        {297528130221121800ULL, 0},   // largest word of the first interval
        {UINT64_MAX, 61},             // the last character is reachable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(alphabetIndexForWord(c.word), c.index);
    }
}

// 62 bins, 61 degrees of freedom: mean 61, standard deviation about 11. A bound of 160 is nine
// standard deviations out, so a fair source never trips it while a real bias over two million draws
// (for example the digits never drawn, or one character twice as likely) overshoots it by far.
TEST(CredentialGeneratorTest, DrawsEveryCharacterWithTheSameFrequency) {
    constexpr int kPasswords = 200;
    constexpr int kLength = 10000;
    std::array<std::int64_t, 256> counts{};
    for (int i = 0; i < kPasswords; ++i) {
        for (unsigned char c : generateAlphanumericPassword(kLength)) {
            ++counts[c];
        }
    }
    const double expected = double(kPasswords) * kLength / kAlphabet.size();
    double chiSquare = 0;
    for (char c : kAlphabet) {
        const double diff = double(counts[static_cast<unsigned char>(c)]) - expected;
        chiSquare += diff * diff / expected;
    }
    EXPECT_LT(chiSquare, 160.0);
    for (char c : std::string_view("09AZaz")) {
        EXPECT_GT(counts[static_cast<unsigned char>(c)], expected * 0.9) << c;
    }
}

TEST(CredentialGeneratorTest, CanBeCalledFromManyThreadsAtOnce) {
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = generateAlphanumericPassword(64); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].size(), 64u);
        for (std::size_t j = i + 1; j < results.size(); ++j) {
            EXPECT_NE(results[i], results[j]);
        }
    }
}

} // namespace
