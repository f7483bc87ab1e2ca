// launchctl print output as DaemonControl reads it: the first byte stands for the exit status (0 or not), the
// rest is the output. The state is running exactly when the status is 0 and the output is UTF-8 holding
// "state = running"; any other output of a successful run is loaded.
#include "NvrStorageDaemon/DaemonControl.hpp"
#include "Platform/Text/Unicode.hpp"

#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int status = data[0] % 4 == 0 ? 0 : data[0];
    std::span<const std::uint8_t> output(data + 1, size - 1);
    const auto state = nvr::DaemonControl::runStateFromPrint(status, output);

    std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
    using RunState = nvr::DaemonControl::RunState;
    RunState expected = RunState::notLoaded;
    if (status == 0) {
        expected = platform::isValidUtf8(text) && text.find("state = running") != text.npos ? RunState::running
                                                                                             : RunState::loaded;
    }
    if (state != expected) {
        std::abort();
    }
    return 0;
}
