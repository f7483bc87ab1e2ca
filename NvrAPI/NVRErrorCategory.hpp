#pragma once

namespace nvr {

// A coarse classification of errors offered to callers; nothing assigns one to an NVRError by itself.
// std::hash of an enumeration makes it usable as a set or map key.
enum class NVRErrorCategory { network, auth, server, data, domain };

} // namespace nvr
