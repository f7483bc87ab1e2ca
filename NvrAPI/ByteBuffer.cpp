/*
 * Bounds-checked slicing, committing and copying for the shared byte buffers, plus their content
 * comparison.
 */
#include "NvrAPI/ByteBuffer.hpp"

#include <algorithm>
#include <stdexcept>

namespace nvr {

ByteBuffer ByteBuffer::slice(std::size_t offset, std::size_t length) const {
    // Written as length > size_ - offset so that offset + length cannot overflow: offset 4 and
    // length 3 on 6 bytes throws, since 3 > 2.
    if (offset > size_ || length > size_ - offset)
        throw std::out_of_range("ByteBuffer slice past the end");
    ByteBuffer out = *this;
    out.offset_ = offset_ + offset;
    out.size_ = length;
    return out;
}

void WritableByteBlock::commit(std::size_t count) {
    if (count > writableSize())
        throw std::out_of_range("WritableByteBlock commit past the capacity");
    written_ += count;
}

std::size_t WritableByteBlock::write(std::span<const std::uint8_t> bytes) {
    // Takes only what fits: 10 bytes offered with 4 free copies 4 and returns 4.
    std::size_t count = std::min(bytes.size(), writableSize());
    std::copy_n(bytes.data(), count, storage_.get() + written_);
    written_ += count;
    return count;
}

ByteBuffer WritableByteBlock::slice(std::size_t offset, std::size_t length) const {
    if (offset > written_ || length > written_ - offset)
        throw std::out_of_range("WritableByteBlock slice past the written bytes");
    // The aliasing shared_ptr keeps the block's storage alive for as long as the slice lives.
    return ByteBuffer(std::shared_ptr<const std::uint8_t>(storage_, storage_.get()), offset, length);
}

bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::equal(a.data(), a.data() + a.size_, b.data()));
}

} // namespace nvr
