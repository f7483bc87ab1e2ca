/*
 * Decodes the recorder's reply to a changing request through the strict JSON readers. The readJson
 * overload takes a reader plus a type tag so it can be chosen by type alone.
 * operationStatusDTOFromJson wraps a raw value in a reader and calls it.
 */
#include "NvrNet/Wire/OperationStatusDTO.hpp"

#include <algorithm>

namespace nvr {

namespace {

bool isTrueText(std::string_view text) {
    constexpr std::string_view word = "true";
    // The two-range std::equal returns false when the lengths differ, so "true " or "tru" fail.
    // Only ASCII capitals are lowered before the comparison.
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

} // namespace

OperationStatusDTO readJson(const platform::JsonValueReader& reader, std::type_identity<OperationStatusDTO>) {
    platform::JsonObjectReader o(reader);
    OperationStatusDTO status;
    status.success = isTrueText(o.required<std::string>("success"));
    status.message = o.optional<std::string>("message").value_or("");
    status.reason = o.optional<std::string>("reason").value_or("");
    // Both keys are read so a wrong type under either one fails.
    auto lower = o.optional<std::string>("id");
    auto upper = o.optional<std::string>("Id");
    // When both keys are present, "id" wins: {"id":"5","Id":"6"} gives "5". A null "id" gives
    // none, so "Id" is used instead.
    status.id = lower ? std::move(lower) : std::move(upper);
    return status;
}

OperationStatusDTO operationStatusDTOFromJson(const boost::json::value& json) {
    return readJson(platform::JsonValueReader(json), std::type_identity<OperationStatusDTO>{});
}

} // namespace nvr
