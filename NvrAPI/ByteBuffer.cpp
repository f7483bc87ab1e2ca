#include "NvrAPI/ByteBuffer.hpp"

#include <algorithm>
#include <stdexcept>

namespace nvr {

ByteBuffer ByteBuffer::slice(std::size_t offset, std::size_t length) const {
    if (offset > size_ || length > size_ - offset)
        throw std::out_of_range("ByteBuffer slice past the end");
    ByteBuffer out = *this;
    out.offset_ = offset_ + offset;
    out.size_ = length;
    return out;
}

bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::equal(a.data(), a.data() + a.size_, b.data()));
}

} // namespace nvr
