#pragma once

#include <chrono>
#include <compare>

namespace platform {

// An instant counted as seconds since 2001-01-01 00:00:00 UTC in a double, so that rounding follows the
// same arithmetic as the recorder's clients. The default value is that reference instant itself.
class Date {
public:
    // Seconds from 1970-01-01 to 2001-01-01 (31 years, 8 of them leap years).
    static constexpr double secondsFrom1970ToReferenceDate = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

    static constexpr Date fromReferenceInterval(double secondsSinceReferenceDate) {
        return Date(secondsSinceReferenceDate);
    }
    static constexpr Date fromUnix(double secondsSince1970) {
        return Date(secondsSince1970 - secondsFrom1970ToReferenceDate);
    }
    static Date fromTimePoint(std::chrono::system_clock::time_point tp);
    static Date now();

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + secondsFrom1970ToReferenceDate; }
    // Seconds from `other` to this date (positive when this date is later).
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    // Truncated to the clock's resolution; values beyond its range are undefined, as with std::chrono.
    std::chrono::system_clock::time_point toTimePoint() const;

    constexpr Date operator+(double seconds) const { return Date(seconds_ + seconds); }
    constexpr Date operator-(double seconds) const { return Date(seconds_ - seconds); }
    constexpr double operator-(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date& operator+=(double seconds) {
        seconds_ += seconds;
        return *this;
    }
    constexpr Date& operator-=(double seconds) {
        seconds_ -= seconds;
        return *this;
    }

    // Compares the instants as doubles: a NaN date equals nothing, itself included.
    constexpr bool operator==(const Date&) const = default;
    constexpr std::partial_ordering operator<=>(const Date&) const = default;

private:
    double seconds_ = 0.0;
};

} // namespace platform
