/*
 * Defines equality for discovered addresses and cameras field by field, comparing texts with
 * textEqual.
 */
#include "NvrAPI/DiscoveredNetworkDevices.hpp"

#include "NvrAPI/TextEquality.hpp"

namespace nvr {

using detail::textEqual;

bool operator==(const DiscoveredAddress& a, const DiscoveredAddress& b) {
    return textEqual(a.address, b.address) && textEqual(a.scheme, b.scheme) && a.port == b.port &&
           textEqual(a.friendlyAddress, b.friendlyAddress);
}

bool operator==(const DiscoveredCamera& a, const DiscoveredCamera& b) {
    // Addresses compare as ordered lists through the DiscoveredAddress equality, so the same
    // addresses in another order make two cameras unequal.
    return textEqual(a.id, b.id) && textEqual(a.deviceTypeId, b.deviceTypeId) &&
           textEqual(a.deviceTypeFriendlyName, b.deviceTypeFriendlyName) && textEqual(a.name, b.name) &&
           a.addresses == b.addresses;
}

} // namespace nvr
