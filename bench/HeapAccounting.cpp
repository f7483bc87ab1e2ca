/*
 * Replaces the global operator new and delete so every plain allocation goes through malloc. Each
 * one is tallied in heap::current by its usable size, and heap::peak is raised to the highest
 * total seen.
 */
#include "HeapAccounting.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace heap {

std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};

namespace {

void* allocate(std::size_t size) {
    // A zero-byte request still gets a real allocation, so new never returns null on success.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    // Adds the usable size, not the requested one, so release subtracts exactly what was added.
    const auto now = current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    auto seen = peak.load();
    // A failed compare-exchange reloads `seen`. The loop stops once peak is at least `now`.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void release(void* p) noexcept {
    if (p) {
        current.fetch_sub(malloc_usable_size(p));
        std::free(p);
    }
}

} // namespace

} // namespace heap

void* operator new(std::size_t size) {
    return heap::allocate(size);
}
void* operator new[](std::size_t size) {
    return heap::allocate(size);
}
void operator delete(void* p) noexcept {
    heap::release(p);
}
void operator delete[](void* p) noexcept {
    heap::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    heap::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    heap::release(p);
}
