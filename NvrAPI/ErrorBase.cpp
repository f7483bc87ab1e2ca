/*
 * Caches the user text of a DisplayableError behind a mutex. It also turns any caught exception
 * into user or debug text by rethrowing it and matching DisplayableError before its std::exception
 * base.
 */
#include "NvrAPI/ErrorBase.hpp"

namespace nvr {

namespace {
constexpr const char* kUnknownErrorText = "An unknown error occurred.";
}

DisplayableError& DisplayableError::operator=(const DisplayableError& other) noexcept {
    if (this != &other) {
        std::lock_guard lock(whatMutex_);
        // Drops the cached text so the next what() builds it from this object's own userMessage();
        // the source's cache is never taken over.
        what_.reset();
    }
    return *this;
}

const char* DisplayableError::what() const noexcept {
    std::lock_guard lock(whatMutex_);
    if (!what_) {
        try {
            what_ = userMessage();
        } catch (...) {
            // what() must not throw; the next call tries again.
            return kUnknownErrorText;
        }
    }
    return what_->c_str();
}

std::string describeError(const std::exception_ptr& error) {
    if (!error) {
        return kUnknownErrorText;
    }
    try {
        // Rethrowing is the only way to inspect an exception_ptr, so each describer matches the
        // most specific type first.
        std::rethrow_exception(error);
    } catch (const DisplayableError& e) {
        return e.userMessage();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return kUnknownErrorText;
    }
}

std::string debugDescribeError(const std::exception_ptr& error) {
    if (!error) {
        return "nil";
    }
    try {
        std::rethrow_exception(error);
    } catch (const DisplayableError& e) {
        return e.debugDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown";
    }
}

} // namespace nvr
