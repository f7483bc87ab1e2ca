/*
 * Names the alternative a Value holds; the case numbers follow Value's alternative order, Null
 * first and Blob last.
 */
#include "Platform/Sqlite/Value.hpp"

namespace platform::sqlite {

std::string_view kindName(const Value& value) {
    switch (value.index()) {
    case 0:
        return "NULL";
    case 1:
        return "INTEGER";
    case 2:
        return "REAL";
    case 3:
        return "TEXT";
    default:
        return "BLOB";
    }
}

} // namespace platform::sqlite
