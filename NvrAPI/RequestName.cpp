/*
 * Builds both lookups as switches expanded from the shared case list, so each stays in step with
 * the enum declaration.
 */
#include "NvrAPI/RequestName.hpp"

namespace nvr {

std::optional<RequestName> requestNameFromRaw(std::int64_t raw) {
    // A switch makes the compiler reject two cases with one number.
    switch (raw) {
#define VT_RAW_CASE(name, raw)                                                                                         \
    case raw:                                                                                                          \
        return RequestName::name;
        VT_REQUEST_NAME_CASES(VT_RAW_CASE)
#undef VT_RAW_CASE
    default:
        // Numbers in the gaps, e.g. 15 or 500, negatives and anything above 1000 land here.
        return std::nullopt;
    }
}

std::string_view name(RequestName value) {
    switch (value) {
#define VT_NAME_CASE(name, raw)                                                                                        \
    case RequestName::name:                                                                                            \
        return #name;
        VT_REQUEST_NAME_CASES(VT_NAME_CASE)
#undef VT_NAME_CASE
    }
    // Reached only for a value that no case names, such as static_cast<RequestName>(15), which
    // yields an empty view.
    return {};
}

} // namespace nvr
