#pragma once

// How long a test waits for something that is sure to come before it gives up. Only a hung program ever
// reaches it: a verdict never depends on it, so it is far longer than any machine, however busy, needs
// (Qt's own waits such as QTest::qWaitForWindowExposed default to 5 s, which a loaded machine can pass).

#include <chrono>

namespace testing_support {

inline constexpr std::chrono::seconds safetyNet{60};
// The same, for Qt's waits, which take milliseconds as an int.
inline constexpr int safetyNetMs = static_cast<int>(std::chrono::milliseconds(safetyNet).count());

} // namespace testing_support
