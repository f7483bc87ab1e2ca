/*
 * A bit set of event-trigger kinds over one 64-bit integer, with set algebra as bitwise
 * operations: union is OR, intersection AND, subtraction AND NOT, symmetric difference XOR. The
 * const methods return a new value; insert, remove, subtract and the form methods change rawValue
 * in place. The three named members hold the bits 1, 2 and 4.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

namespace nvr {

// A set of event-trigger kinds in one integer. Bits without a named member are kept as they are, so a
// value read from a recorder or a database survives a round trip unchanged.
struct EventTrigger {
    std::int64_t rawValue = 0;

    constexpr EventTrigger() = default;
    constexpr explicit EventTrigger(std::int64_t raw) : rawValue(raw) {}
    // A braced list ORs its members together, so {motion, analytics} gives rawValue 5; an empty
    // list leaves 0.
    constexpr EventTrigger(std::initializer_list<EventTrigger> members) {
        for (auto member : members)
            rawValue |= member.rawValue;
    }

    static const EventTrigger motion;
    static const EventTrigger external;
    static const EventTrigger analytics;

    constexpr bool isEmpty() const { return rawValue == 0; }
    // True only when every bit of member is set, so an empty member is contained in any set; e.g.
    // 5 contains 4 but not 6.
    constexpr bool contains(EventTrigger member) const { return (rawValue & member.rawValue) == member.rawValue; }
    // True when this has no bit outside other: 1 is a subset of 3, while 5 is not.
    constexpr bool isSubset(EventTrigger other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(EventTrigger other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(EventTrigger other) const { return (rawValue & other.rawValue) == 0; }

    constexpr EventTrigger unionWith(EventTrigger other) const { return EventTrigger(rawValue | other.rawValue); }
    constexpr EventTrigger intersection(EventTrigger other) const { return EventTrigger(rawValue & other.rawValue); }
    constexpr EventTrigger symmetricDifference(EventTrigger other) const {
        return EventTrigger(rawValue ^ other.rawValue);
    }
    constexpr EventTrigger subtracting(EventTrigger other) const { return EventTrigger(rawValue & ~other.rawValue); }

    constexpr void insert(EventTrigger member) { rawValue |= member.rawValue; }
    constexpr void remove(EventTrigger member) { rawValue &= ~member.rawValue; }
    constexpr void formUnion(EventTrigger other) { rawValue |= other.rawValue; }
    constexpr void formIntersection(EventTrigger other) { rawValue &= other.rawValue; }
    constexpr void formSymmetricDifference(EventTrigger other) { rawValue ^= other.rawValue; }
    constexpr void subtract(EventTrigger other) { rawValue &= ~other.rawValue; }

    friend constexpr bool operator==(EventTrigger, EventTrigger) = default;
};

inline constexpr EventTrigger EventTrigger::motion{std::int64_t{1}};
inline constexpr EventTrigger EventTrigger::external{std::int64_t{2}};
inline constexpr EventTrigger EventTrigger::analytics{std::int64_t{4}};

} // namespace nvr
