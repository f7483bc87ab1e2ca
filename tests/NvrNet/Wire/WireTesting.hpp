#pragma once

// Helpers for the wire record tests: JSON from text, and the decode error a reply raises.

#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace wire_testing {

inline boost::json::value json(std::string_view text) {
    return platform::parseJson(text);
}

// Decodes `body` through the same path a reply takes and returns the decode error it raised (nullopt when
// it decoded). A failure must surface as NVRError::decodingError carrying a JsonDecodeError.
template <class F> std::optional<platform::JsonDecodeError> decodeFailure(std::string_view body, F decode) {
    try {
        (void)nvr::wire::decodeBody(body, decode);
    } catch (const nvr::NVRError& e) {
        EXPECT_EQ(e.kind(), nvr::NVRError::Kind::decodingError) << e.debugDescription();
        try {
            std::rethrow_exception(e.cause());
        } catch (const platform::JsonDecodeError& cause) {
            return cause;
        } catch (...) {
            ADD_FAILURE() << "decodingError without a JSON decode error";
        }
    }
    return std::nullopt;
}

} // namespace wire_testing
