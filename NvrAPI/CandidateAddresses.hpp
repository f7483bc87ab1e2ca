#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nvr::CandidateAddresses {

// `preferred` first, then the other addresses of `addresses` in their order without any copy of it.
// An empty `preferred`, or one already at the head, leaves the list as it is.
std::vector<std::string> addingCandidate(std::string_view preferred, const std::vector<std::string>& addresses);

} // namespace nvr::CandidateAddresses
