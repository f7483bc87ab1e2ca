/*
 * Puts a preferred address at the head of an address list and drops its later copies.
 */
#include "NvrAPI/CandidateAddresses.hpp"

namespace nvr::CandidateAddresses {

std::vector<std::string> addingCandidate(std::string_view preferred, const std::vector<std::string>& addresses) {
    // Example: preferred "b" with list [a, b, c] gives [b, a, c].
    if (preferred.empty() || (!addresses.empty() && addresses.front() == preferred)) {
        return addresses;
    }
    std::vector<std::string> result;
    result.reserve(addresses.size() + 1);
    result.emplace_back(preferred);
    for (const auto& address : addresses) {
        if (address != preferred) {
            result.push_back(address);
        }
    }
    return result;
}

} // namespace nvr::CandidateAddresses
