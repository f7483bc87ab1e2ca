#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nvr {

class WritableByteBlock;

// Immutable, reference-counted bytes: copies and slices share one storage, so a video frame passes between
// threads and consumers without copying its picture.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::vector<std::uint8_t> bytes) : size_(bytes.size()) {
        auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        storage_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
    }
    // The one copy a receiver makes of a borrowed range.
    static ByteBuffer copying(const std::uint8_t* data, std::size_t size) {
        return ByteBuffer(std::vector<std::uint8_t>(data, data + size));
    }

    const std::uint8_t* data() const { return storage_ ? storage_.get() + offset_ : nullptr; }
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
    friend class WritableByteBlock;
    ByteBuffer(std::shared_ptr<const std::uint8_t> storage, std::size_t offset, std::size_t size)
        : storage_(std::move(storage)), offset_(offset), size_(size) {}

    // The start of the shared bytes; its control block owns whatever holds them.
    std::shared_ptr<const std::uint8_t> storage_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

// A receive block: a fixed capacity, allocated once and never reallocated, filled from the front. Bytes
// already written are never written again, so slices of them are ordinary immutable ByteBuffers that outlive
// the block and share its storage.
class WritableByteBlock {
public:
    explicit WritableByteBlock(std::size_t capacity)
        : storage_(std::make_shared_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t written() const { return written_; }
    std::size_t writableSize() const { return capacity() - written_; }

    // The unwritten tail, to be filled and then committed.
    std::span<std::uint8_t> writable() { return {storage_.get() + written_, writableSize()}; }
    // Marks `count` more bytes of the tail as written; more than writableSize() throws std::out_of_range.
    void commit(std::size_t count);
    // Copies as much of `bytes` as fits and returns how many were taken.
    std::size_t write(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> writtenBytes() const { return {storage_.get(), written_}; }
    // `length` written bytes from `offset`, sharing the block's storage; beyond the written bytes throws
    // std::out_of_range.
    ByteBuffer slice(std::size_t offset, std::size_t length) const;

private:
    // Left uninitialised: only written bytes are ever read.
    std::shared_ptr<std::uint8_t[]> storage_;
    std::size_t capacity_;
    std::size_t written_ = 0;
};

} // namespace nvr
