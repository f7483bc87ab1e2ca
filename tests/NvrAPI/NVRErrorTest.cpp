/*
 * Checks every NVRError factory against a table of its kind, user text and debug text, with what()
 * required to return the user text. Further tests show that carried text is appended verbatim,
 * that the wrapping kinds take their text from the wrapped exception or use a fixed sentence, and
 * that each payload accessor answers only for its own kind. The last tests cover catching as
 * std::exception, copying and assigning with what() already read, and the describeError helpers
 * that read any exception_ptr.
 */
#include "NvrAPI/NVRError.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using nvr::NVRError;
using Kind = NVRError::Kind;

struct ErrorCase {
    NVRError error;
    Kind kind;
    std::string userMessage;
    std::string debugDescription;
};

// Builds a plain standard exception to use as the wrapped cause of the networkError, decodingError
// and underlying cases.
std::exception_ptr runtimeError(const char* text) {
    return std::make_exception_ptr(std::runtime_error(text));
}

// One row per kind. The first test compares the number of distinct kinds here with
// NVRError::allKinds, so adding a kind needs a row here. Text payloads appear quoted in debug
// text, sometimes behind a label such as reason:, while a wrapped cause shows its what() unquoted
// and the cases without payload show their bare name.
std::vector<ErrorCase> everyCase() {
    return {
        {NVRError::cameraNotFound(42), Kind::cameraNotFound, "The camera no longer exists.", "cameraNotFound(42)"},
        {NVRError::invalidCameraType("X1"), Kind::invalidCameraType, "Invalid camera type: X1",
         "invalidCameraType(\"X1\")"},
        {NVRError::operationNotAllowed("Daemon not available"), Kind::operationNotAllowed, "Daemon not available",
         "operationNotAllowed(message: \"Daemon not available\")"},
        {NVRError::databaseError("disk full"), Kind::databaseError, "A database error occurred: disk full",
         "databaseError(\"disk full\")"},
        {NVRError::connectionFailed("refused"), Kind::connectionFailed, "Failed to connect to the NVR: refused",
         "connectionFailed(reason: \"refused\")"},
        {NVRError::networkError(runtimeError("socket closed")), Kind::networkError, "A network error occurred.",
         "networkError(underlying: socket closed)"},
        {NVRError::serverError(503), Kind::serverError, "The NVR server returned an error (503).",
         "serverError(status: 503)"},
        {NVRError::invalidURL("http://[x"), Kind::invalidURL, "Invalid URL: http://[x", "invalidURL(\"http://[x\")"},
        {NVRError::missingRequest("status"), Kind::missingRequest, "Missing URL request: status",
         "missingRequest(\"status\")"},
        {NVRError::decodingError(runtimeError("expected a number")), Kind::decodingError,
         "The NVR response could not be decoded.", "decodingError(underlying: expected a number)"},
        {NVRError::transientFailure("busy"), Kind::transientFailure, "Temporary failure: busy",
         "transientFailure(reason: \"busy\")"},
        {NVRError::underlying(runtimeError("The file couldn't be opened.")), Kind::underlying,
         "The file couldn't be opened.", "underlying(The file couldn't be opened.)"},
        {NVRError::notConnected(), Kind::notConnected, "The NVR is not connected.", "notConnected"},
        {NVRError::certificateMismatch(), Kind::certificateMismatch,
         "The server's security certificate does not match the pinned identity. Possible Man-In-The-Middle attack "
         "or server IP change.",
         "certificateMismatch"},
        {NVRError::accessDenied(), Kind::accessDenied, "Access to the NVR was denied.", "accessDenied"},
        {NVRError::timeout(), Kind::timeout, "The request to the NVR timed out.", "timeout"},
    };
}

TEST(NVRErrorTest, EveryCaseHasItsUserTextDebugTextAndWhat) {
    std::set<Kind> seen;
    for (const auto& c : everyCase()) {
        SCOPED_TRACE(c.debugDescription);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.userMessage(), c.userMessage);
        EXPECT_EQ(c.error.debugDescription(), c.debugDescription);
        // what() must give the same text as userMessage(), so a catch on std::exception shows the
        // user the same sentence.
        EXPECT_STREQ(c.error.what(), c.userMessage.c_str());
        seen.insert(c.kind);
    }
    // The set counts each kind once, so a second row for the same kind cannot make up for a
    // missing one.
    EXPECT_EQ(seen.size(), NVRError::allKinds.size()) << "the table must walk every case";
}

TEST(NVRErrorTest, CarriedTextFollowsPrefixUnchanged) {
    struct Case {
        NVRError error;
        std::string expected;
    };
    // Empty, padded, quoted, multi-line and non-ASCII text passes through byte for byte.
    // operationNotAllowed has no prefix, so an empty message gives an empty string. serverError
    // prints the full signed 64-bit range, and cameraNotFound never shows its id.
    const std::vector<Case> cases{
        {NVRError::invalidURL(""), "Invalid URL: "},
        {NVRError::operationNotAllowed(""), ""},
        {NVRError::connectionFailed("  padded \"quoted\"  "), "Failed to connect to the NVR:   padded \"quoted\"  "},
        {NVRError::transientFailure("Zeile\nzwei · ü"), "Temporary failure: Zeile\nzwei · ü"},
        {NVRError::serverError(-1), "The NVR server returned an error (-1)."},
        {NVRError::serverError(INT64_MIN), "The NVR server returned an error (-9223372036854775808)."},
        {NVRError::cameraNotFound(-7), "The camera no longer exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.debugDescription());
        EXPECT_EQ(c.error.userMessage(), c.expected);
    }
}

// A non-NVRError that still provides user and debug text, used to show that underlying asks the
// wrapped error for its own texts.
struct OtherError : nvr::DisplayableError {
    std::string userMessage() const override { return "Other user text"; }
    std::string debugDescription() const override { return "other(1)"; }
};

TEST(NVRErrorTest, UnderlyingShowsTheWrappedErrorsOwnDescription) {
    EXPECT_EQ(NVRError::underlying(std::make_exception_ptr(OtherError{})).userMessage(), "Other user text");
    EXPECT_EQ(NVRError::underlying(std::make_exception_ptr(OtherError{})).debugDescription(), "underlying(other(1))");
    // A nested NVRError keeps its own text.
    EXPECT_EQ(NVRError::underlying(std::make_exception_ptr(NVRError::timeout())).userMessage(),
              "The request to the NVR timed out.");
    // A thrown non-exception value such as an int, and a null pointer, both fall back to the
    // generic unknown-error sentence.
    EXPECT_EQ(NVRError::underlying(std::make_exception_ptr(42)).userMessage(), "An unknown error occurred.");
    EXPECT_EQ(NVRError::underlying(nullptr).userMessage(), "An unknown error occurred.");
}

TEST(NVRErrorTest, FixedSentencesIgnoreTheCause) {
    // The cause covers a standard exception, a displayable one and a null pointer, and none of
    // them changes these two fixed sentences.
    for (auto cause : {runtimeError("anything"), std::make_exception_ptr(OtherError{}), std::exception_ptr{}}) {
        EXPECT_EQ(NVRError::networkError(cause).userMessage(), "A network error occurred.");
        EXPECT_EQ(NVRError::decodingError(cause).userMessage(), "The NVR response could not be decoded.");
    }
}

TEST(NVRErrorTest, PayloadAccessorsAnswerOnlyForTheirCases) {
    auto cause = runtimeError("x");
    // Each accessor answers only for the kind that carries that payload, so the same number 42 or
    // 502 gives nullopt through the other accessor.
    EXPECT_EQ(NVRError::cameraNotFound(42).cameraId(), 42);
    EXPECT_EQ(NVRError::serverError(42).cameraId(), std::nullopt);
    EXPECT_EQ(NVRError::serverError(502).status(), 502);
    EXPECT_EQ(NVRError::cameraNotFound(502).status(), std::nullopt);
    EXPECT_EQ(NVRError::operationNotAllowed("m").text(), "m");
    EXPECT_EQ(NVRError::timeout().text(), std::nullopt);
    EXPECT_EQ(NVRError::networkError(cause).cause(), cause);
    EXPECT_EQ(NVRError::decodingError(cause).cause(), cause);
    EXPECT_EQ(NVRError::underlying(cause).cause(), cause);
    EXPECT_EQ(NVRError::serverError(1).cause(), nullptr);
}

TEST(NVRErrorTest, CaughtAsStdExceptionAndCopiesKeepTheirText) {
    try {
        throw NVRError::serverError(503);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The NVR server returned an error (503).");
    }
    // Reading what() before the copy means the copy is made from an error that has already
    // produced its text.
    auto original = NVRError::invalidCameraType("A");
    (void)original.what();
    NVRError copy = original;
    EXPECT_STREQ(copy.what(), "Invalid camera type: A");
    // An error that has shown its text and is then assigned another must show the new one.
    copy = NVRError::invalidCameraType("B");
    EXPECT_STREQ(copy.what(), "Invalid camera type: B");
    // Assigning to the copy must not change the text of the error it was copied from.
    EXPECT_STREQ(original.what(), "Invalid camera type: A");
}

TEST(NVRErrorTest, DescribeErrorReadsEveryKindOfException) {
    // An NVRError is described by its user text and debug text, a plain standard exception by its
    // what(), and a null pointer by "nil".
    EXPECT_EQ(nvr::describeError(std::make_exception_ptr(NVRError::accessDenied())), "Access to the NVR was denied.");
    EXPECT_EQ(nvr::debugDescribeError(std::make_exception_ptr(NVRError::accessDenied())), "accessDenied");
    EXPECT_EQ(nvr::describeError(runtimeError("plain")), "plain");
    EXPECT_EQ(nvr::debugDescribeError(nullptr), "nil");
}

} // namespace
