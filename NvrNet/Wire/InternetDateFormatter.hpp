#pragma once

// The caller's date formatter for the wire's internet date-time texts. A feed or a listing makes one and hands
// it to every conversion, so no conversion builds one of its own per record.

#include "Platform/Time/Date.hpp"
#include "Platform/Time/Iso8601.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace nvr {

class InternetDateFormatter {
public:
    // The recorder's form: internet date-time that must carry fractional seconds.
    InternetDateFormatter() = default;
    explicit InternetDateFormatter(platform::FractionalSeconds fraction) : fraction_(fraction) {}

    std::optional<platform::Date> date(std::string_view text) const {
        return platform::parseInternetDateTime(text, fraction_);
    }
    std::string string(platform::Date date) const {
        return platform::formatInternetDateTime(date, fraction_ == platform::FractionalSeconds::without
                                                          ? platform::FractionalSeconds::without
                                                          : platform::FractionalSeconds::required);
    }

private:
    platform::FractionalSeconds fraction_ = platform::FractionalSeconds::required;
};

} // namespace nvr
