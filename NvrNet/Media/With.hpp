#pragma once

#include <utility>

namespace nvr {

// A changed copy of `value`: `change` is applied to a copy, which is returned; `value` stays as it was.
template <class T, class Change> T with(T value, Change&& change) {
    std::forward<Change>(change)(value);
    return value;
}

} // namespace nvr
