#pragma once

// An event trigger set as JSON: the bare integer of its raw value, unnamed bits included.

#include "NvrAPI/EventTrigger.hpp"

#include <boost/json/fwd.hpp>

namespace nvr {

boost::json::value toJson(EventTrigger trigger);
// Any integer within 64 bits; another JSON type fails with the reader's decode error.
EventTrigger eventTriggerFromJson(const boost::json::value& json);

} // namespace nvr
