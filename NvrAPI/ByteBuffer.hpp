#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nvr {

// Immutable, reference-counted bytes: copies and slices share one storage, so a video frame passes between
// threads and consumers without copying its picture.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::vector<std::uint8_t> bytes)
        : storage_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))), size_(storage_->size()) {}
    // The one copy a receiver makes of a borrowed range.
    static ByteBuffer copying(const std::uint8_t* data, std::size_t size) {
        return ByteBuffer(std::vector<std::uint8_t>(data, data + size));
    }

    const std::uint8_t* data() const { return storage_ ? storage_->data() + offset_ : nullptr; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> bytes() const { return {data(), size_}; }
    std::vector<std::uint8_t> toVector() const { return {data(), data() + size_}; }

    // `length` bytes from `offset`, sharing this buffer's storage; a range past the end throws std::out_of_range.
    ByteBuffer slice(std::size_t offset, std::size_t length) const;

    // Whether both view the same storage (a copy or a slice of one another).
    bool sharesStorageWith(const ByteBuffer& other) const { return storage_ && storage_ == other.storage_; }

    // Content equality.
    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b);

private:
    std::shared_ptr<const std::vector<std::uint8_t>> storage_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

} // namespace nvr
