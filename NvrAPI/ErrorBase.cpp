#include "NvrAPI/ErrorBase.hpp"

namespace nvr {

namespace {
constexpr const char* kUnknownErrorText = "An unknown error occurred.";
}

const char* DisplayableError::what() const noexcept {
    try {
        std::call_once(whatOnce_, [this] { what_ = userMessage(); });
    } catch (...) {
        // userMessage() ran out of memory or threw; what() must not throw, and call_once lets the next
        // call try again.
        return kUnknownErrorText;
    }
    return what_.c_str();
}

std::string describeError(const std::exception_ptr& error) {
    if (!error) {
        return kUnknownErrorText;
    }
    try {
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
