// A Storage Server reply as the daemon's HTTPS client judges it: the first two bytes give the status (100 to
// 599), the rest is the body. A 2xx reply passes with its body unchanged; 401 is unauthorized whatever the
// body; any other status is a server error with that status and a non-empty message, which is the body itself
// when the body is UTF-8 text that is not an object of texts with a message. The status document reader
// behind checkStatus gets the same body and must fail only with malformedResponse.
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrStorageDaemon/StorageDaemonClient.hpp"
#include "Platform/Text/Unicode.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int status = 100 + ((data[0] << 8) | data[1]) % 500;
    std::vector<std::uint8_t> body(data + 2, data + size);
    using Kind = nvr::DaemonClientError::Kind;
    try {
        auto passed = nvr::StorageDaemonClient::validateResponse(status, body);
        if (status < 200 || status > 299 || passed != body) {
            std::abort();
        }
    } catch (const nvr::DaemonClientError& error) {
        if (status >= 200 && status <= 299) {
            std::abort();
        }
        if (status == 401) {
            if (error.kind() != Kind::unauthorized) {
                std::abort();
            }
        } else if (error.kind() != Kind::server || error.status() != status || error.text().empty() ||
                   error.userMessage() != error.text()) {
            std::abort();
        }
        std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        if (error.kind() == Kind::server && !platform::isValidUtf8(text) &&
            error.text() != "HTTP " + std::to_string(status)) {
            std::abort();
        }
    }

    try {
        (void)nvr::StorageDaemonClient::decode<nvr::DaemonStatus>(body, nvr::daemonStatusFromJson);
    } catch (const nvr::DaemonClientError& error) {
        if (error.kind() != Kind::malformedResponse) {
            std::abort();
        }
    }
    return 0;
}
