#pragma once

#include <cstdint>
#include <vector>

namespace nvr {

// Which cameras a user may see: every camera, or exactly the listed ones in the recorder's order.
class NVRCameraAccess {
public:
    enum class Kind { specific, all };

    static NVRCameraAccess specific(std::vector<std::int64_t> cameraIds) {
        return NVRCameraAccess(Kind::specific, std::move(cameraIds));
    }
    static NVRCameraAccess all() { return NVRCameraAccess(Kind::all, {}); }

    Kind kind() const noexcept { return kind_; }
    // The listed cameras of `specific`; empty for `all`.
    const std::vector<std::int64_t>& cameraIds() const noexcept { return cameraIds_; }

    // Order matters: the same ids in another order are another access list.
    bool operator==(const NVRCameraAccess&) const = default;

private:
    NVRCameraAccess(Kind kind, std::vector<std::int64_t> cameraIds) : kind_(kind), cameraIds_(std::move(cameraIds)) {}

    Kind kind_;
    std::vector<std::int64_t> cameraIds_;
};

} // namespace nvr
