#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::system {

// What uname(2) reports that the rest of the program cares about.
struct KernelIdentity {
    std::string release; // e.g. "6.1.0-18-amd64"
    std::string machine; // e.g. "x86_64", "aarch64"
};

// Where the facts about this computer come from. The defaults read the running system; tests point
// rootDirectory at a scratch tree and replace the functions.
struct FactSources {
    // Prefix for /etc/os-release, /usr/lib/os-release and /sys/class/dmi/id/product_name.
    std::filesystem::path rootDirectory = "/";
    std::function<std::optional<KernelIdentity>()> kernel;
    // Reads an environment variable; nullopt when unset.
    std::function<std::optional<std::string>(const std::string&)> environment;

    static FactSources live();
};

// Name, version and build of this program, from the constants baked in at build time.
struct ApplicationIdentity {
    std::string name;
    std::string version;
    std::string build;
};
ApplicationIdentity applicationIdentity();

// Human-readable operating system text: the os-release PRETTY_NAME and the kernel release,
// e.g. "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64". Never empty.
std::string operatingSystemVersion(const FactSources& sources);

// The DMI product name, "Unknown" when the firmware does not report one.
std::string hardwareModel(const FactSources& sources);

// True on 64-bit ARM machines.
bool isArm64(const FactSources& sources);

// The user's locale identifier in language_REGION form ("en_US", "de_CH"); "en_US_POSIX" for the C locale.
std::string localeIdentifier(const FactSources& sources);

// The value of one key of an os-release file's text (shell-style quoting undone), nullopt when absent.
std::optional<std::string> osReleaseValue(const std::string& osReleaseText, const std::string& key);

} // namespace platform::system
