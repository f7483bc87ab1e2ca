/*
 * Checks that computerName reads PRETTY_HOSTNAME from etc/machine-info under a given root
 * directory and strips double or single quotes. When the file, the key or its value is missing, it
 * falls back to the system host name. Also checks that isAddressOfThisMachine accepts only literal
 * loopback addresses or addresses of local interfaces.
 */
#include "Platform/System/ComputerName.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

using platform::system::computerName;
using platform::system::isAddressOfThisMachine;

std::string hostName() {
    // The buffer is zeroed and one byte held back, so the name stays terminated even if
    // gethostname truncates it.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(ComputerNameTest, PrefersThePrettyHostNameAndFallsBackToTheHostName) {
    struct Case {
        const char* machineInfo; // nullptr: no file
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Anna's Desk\"\nCHASSIS=desktop\n", "Anna's Desk"},
        {"PRETTY_HOSTNAME='Caf\xC3\xA9 \"Mac\"'\n", "Caf\xC3\xA9 \"Mac\""},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME=Plain\n", "Plain"},
        {"PRETTY_HOSTNAME=\"\"\n", hostName()},
        {"CHASSIS=laptop\n", hostName()},
        {nullptr, hostName()},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh temporary root, so one case's file never affects the next.
        testing_support::TemporaryDirectory root;
        if (c.machineInfo) {
            std::filesystem::create_directories(root.path() / "etc");
            std::ofstream(root.path() / "etc/machine-info") << c.machineInfo;
        }
        EXPECT_EQ(computerName(root.path()), c.expected) << (c.machineInfo ? c.machineInfo : "(no file)");
    }
}

TEST(ComputerNameTest, KnowsLoopbackAndOwnInterfaceAddressesOnly) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(isAddressOfThisMachine(host)) << host;
    // Documentation ranges are never assigned to a real interface; names and garbage are not addresses.
    for (const char* host : {"192.0.2.55", "2001:db8::7", "localhost", "", "127.0.0.1:80", "not an address"})
        EXPECT_FALSE(isAddressOfThisMachine(host)) << host;
}

} // namespace
