#pragma once

#include "NvrAPI/ByteBuffer.hpp"
#include "NvrAPI/ErrorBase.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"

#include <array>
#include <string>
#include <string_view>

namespace nvr::JpegTools {

// Why a buffer gave no picture size. No user texts of its own.
class JPEGValidationError : public DisplayableError {
public:
    enum class Kind { notJPEG, invalidFormat, dimensionsNotFound };
    static constexpr std::array<Kind, 3> allKinds{Kind::notJPEG, Kind::invalidFormat, Kind::dimensionsNotFound};

    explicit JPEGValidationError(Kind kind) : kind_(kind) {}
    static JPEGValidationError notJPEG() { return JPEGValidationError(Kind::notJPEG); }
    static JPEGValidationError invalidFormat() { return JPEGValidationError(Kind::invalidFormat); }
    static JPEGValidationError dimensionsNotFound() { return JPEGValidationError(Kind::dimensionsNotFound); }

    Kind kind() const noexcept { return kind_; }

    std::string userMessage() const override;
    std::string debugDescription() const override { return std::string(caseName(kind_)); }
    static std::string_view caseName(Kind kind) noexcept;

    friend bool operator==(const JPEGValidationError& a, const JPEGValidationError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// The picture size from the first start-of-frame header of a JPEG file, found by walking the segment
// headers from the start-of-image marker without decoding. Every segment length is checked against the
// bytes that are there before anything behind it is read. Throws JPEGValidationError only.
Dimensions validateAndGetJPEGDimensions(const ByteBuffer& buffer);

} // namespace nvr::JpegTools
