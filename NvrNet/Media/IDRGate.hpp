#pragma once

namespace nvr {

// Holds back everything of a stream before its first key frame, then lets everything through until
// reset() (a restarted stream waits for a new key frame). Belongs to one stream and its owner.
struct IDRGate {
    bool isOpen = false;

    // Whether to pass on the current payload.
    bool allow(bool isKeyFrame) {
        if (isOpen) {
            return true;
        }
        if (!isKeyFrame) {
            return false;
        }
        isOpen = true;
        return true;
    }

    void reset() { isOpen = false; }
};

} // namespace nvr
