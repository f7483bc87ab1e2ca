#include "Platform/Http/ResponseParser.hpp"

#include <llhttp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform::http {

namespace {

constexpr std::size_t inflateSliceSize = 64 * 1024;
// What a header or trailer line costs beyond its name and value (": " and CRLF), for the trailer cap.
constexpr std::size_t fieldLineOverhead = 4;

} // namespace

struct ResponseParser::Llhttp {
    llhttp_settings_t settings{};
    llhttp_t parser{};
};

struct ResponseParser::Inflater {
    z_stream stream{};
    Bytes input;
    // Inflated into, then copied out at the size produced: a piece may be much smaller than a slice.
    std::unique_ptr<std::uint8_t[]> slice = std::make_unique_for_overwrite<std::uint8_t[]>(inflateSliceSize);
    bool ended = false;
    ~Inflater() { inflateEnd(&stream); }
};

struct ResponseParser::Callbacks {
    static ResponseParser& of(llhttp_t* parser) { return *static_cast<ResponseParser*>(parser->data); }

    // Trailer fields share the head's cap, counted on their own.
    static bool countTrailer(ResponseParser& self, std::size_t length) {
        if (!self.headComplete_) {
            return true;
        }
        self.trailerBytes_ += length;
        if (self.trailerBytes_ > self.options_.maxHeadBytes) {
            self.fail(HttpError(HttpError::Kind::tooManyBytes, "the trailer fields are larger than " +
                                                                   std::to_string(self.options_.maxHeadBytes) +
                                                                   " bytes"));
            return false;
        }
        return true;
    }

    static int onMessageBegin(llhttp_t* parser) {
        auto& self = of(parser);
        self.statusLine_ = StatusLine::version;
        self.statusDigits_ = 0;
        self.statusCode_ = 0;
        self.fieldLines_ = false;
        self.lineText_ = false;
        self.heldBlanks_.clear();
        return HPE_PAUSED;
    }

    static int onHeaderField(llhttp_t* parser, const char* at, std::size_t length) {
        auto& self = of(parser);
        if (!countTrailer(self, length)) {
            return -1;
        }
        self.field_.append(at, length);
        return 0;
    }

    static int onHeaderValue(llhttp_t* parser, const char* at, std::size_t length) {
        auto& self = of(parser);
        if (!countTrailer(self, length)) {
            return -1;
        }
        self.value_.append(at, length);
        return 0;
    }

    static int onHeaderValueComplete(llhttp_t* parser) {
        auto& self = of(parser);
        if (!countTrailer(self, fieldLineOverhead)) {
            return -1;
        }
        self.addField(self.headComplete_ ? self.trailers_ : self.headers_);
        return 0;
    }

    static int onHeadersComplete(llhttp_t* parser) {
        auto& self = of(parser);
        const int status = parser->status_code;
        if (status == 101) {
            self.fail(HttpError(HttpError::Kind::network, "the server switched protocols unasked"));
            return -1;
        }
        if (status >= 100 && status < 200) {
            // An interim response: it has no body, and the real response follows it.
            self.headers_ = Headers();
            return 1;
        }
        self.status_ = status;
        if (parser->flags & F_CONTENT_LENGTH) {
            self.contentLength_ = parser->content_length;
        }
        self.headComplete_ = true;
        // These end with their head whatever their framing headers announce (RFC 9112, 6.3).
        const bool bodiless = self.options_.headRequest || status == 204 || status == 304;
        if (bodiless) {
            return 1;
        }
        if (!(parser->flags & F_CHUNKED)) {
            self.bodyLength_ = self.contentLength_;
        }
        if (self.options_.decompression) {
            self.setUpDecompression();
            if (self.failure_) {
                return -1;
            }
        }
        if (parser->flags & F_CHUNKED) {
            self.startChunkSizeLine();
        } else if (self.bodyLength_ == 0) {
            return 0; // the message ends here, with no byte to come that llhttp would have to read
        }
        // The bytes after the head are body, in which a CR is data: the lines end here.
        return HPE_PAUSED;
    }

    static int onChunkHeader(llhttp_t* parser) {
        auto& self = of(parser);
        self.chunkLeft_ = parser->content_length;
        self.lastChunk_ = parser->content_length == 0;
        if (self.lastChunk_) {
            // The trailer section begins: lines again.
            self.trailerSection_ = true;
            return HPE_PAUSED;
        }
        return 0;
    }

    static int onChunkComplete(llhttp_t* parser) {
        auto& self = of(parser);
        if (self.lastChunk_) {
            return 0; // the trailer section follows, which llhttp reads
        }
        self.startChunkSizeLine();
        return HPE_PAUSED;
    }

    static int onBody(llhttp_t* parser, const char* at, std::size_t length) {
        auto& self = of(parser);
        if (length == 0) {
            return 0; // the span that finish() runs llhttp over holds no byte
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(at);
        if (self.mergeBody_ && !self.pending_.empty()) {
            // Pieces of one read (several small chunks) go out as one piece.
            self.pending_.back().insert(self.pending_.back().end(), bytes, bytes + length);
        } else {
            self.pending_.emplace_back(bytes, bytes + length);
            self.mergeBody_ = true;
        }
        if (parser->flags & F_CHUNKED) {
            self.chunkLeft_ -= std::min<std::uint64_t>(length, self.chunkLeft_);
            if (self.chunkLeft_ == 0) {
                self.lineEndLeft_ = "\r\n";
                if (!self.checkLineEnd(bytes + length)) {
                    return -1;
                }
            }
        }
        return 0;
    }

    static int onMessageComplete(llhttp_t* parser) {
        auto& self = of(parser);
        if (!self.headComplete_) {
            return 0; // the end of an interim response
        }
        self.messageComplete_ = true;
        self.keepAlive_ = llhttp_should_keep_alive(parser) != 0;
        // Whatever follows belongs to no request of ours.
        return HPE_PAUSED;
    }
};

ResponseParser::ResponseParser(ResponseParserOptions options) : options_(options), llhttp_(std::make_unique<Llhttp>()) {
    auto& settings = llhttp_->settings;
    llhttp_settings_init(&settings);
    settings.on_header_field = &Callbacks::onHeaderField;
    settings.on_header_value = &Callbacks::onHeaderValue;
    settings.on_header_value_complete = &Callbacks::onHeaderValueComplete;
    settings.on_headers_complete = &Callbacks::onHeadersComplete;
    settings.on_message_begin = &Callbacks::onMessageBegin;
    settings.on_chunk_header = &Callbacks::onChunkHeader;
    settings.on_chunk_complete = &Callbacks::onChunkComplete;
    settings.on_body = &Callbacks::onBody;
    settings.on_message_complete = &Callbacks::onMessageComplete;
    llhttp_init(&llhttp_->parser, HTTP_RESPONSE, &settings);
    llhttp_->parser.data = this;
}

ResponseParser::~ResponseParser() = default;

void ResponseParser::push(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    if (size == 0 || failure_) {
        return;
    }
    // Until the head is complete it is fed no more than its cap allows, so that the cap trips at the same byte
    // however the bytes were split.
    while (size > 0 && !failure_ && !messageComplete_) {
        std::size_t piece = size;
        if (!headComplete_) {
            const std::size_t budget = options_.maxHeadBytes - headBytes_;
            if (budget == 0) {
                fail(HttpError(HttpError::Kind::tooManyBytes,
                               "the response head is larger than " + std::to_string(options_.maxHeadBytes) + " bytes"));
                return;
            }
            piece = std::min(size, budget);
        }
        const bool headBefore = headComplete_;
        std::size_t used = execute(data, piece);
        if (!headBefore && !headComplete_) {
            headBytes_ += used;
        }
        data += used;
        size -= used;
        if (used < piece) {
            break;
        }
    }
    if (size > 0 && messageComplete_) {
        extraBytes_ = true;
    }
}

std::size_t ResponseParser::execute(const std::uint8_t* data, std::size_t size) {
    executeEnd_ = data + size;
    if (!lineEndLeft_.empty() && !checkLineEnd(data)) {
        return 0;
    }
    mergeBody_ = false;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + size;
    while (at < end) {
        if (lineFeedDue_) {
            if (*at != '\n') {
                fail(HttpError(HttpError::Kind::network, "invalid HTTP response: a line ends in CR without LF"));
                return 0;
            }
            lineFeedDue_ = false;
        }
        const bool lines = readingLines();
        const std::uint8_t* until = end;
        if (statusLine_ != StatusLine::none) {
            until = checkStatusLine(at, end);
        } else if (sizeLine_ != SizeLine::none) {
            until = readChunkSizeLine(at, end);
        } else if (lines && fieldLines_) {
            until = readFieldLine(at, end);
        } else if (lines) {
            // The rest of the status line, to its end.
            until = std::find_if(at, end, [](std::uint8_t c) { return c == '\r' || c == '\n'; });
            if (until < end) {
                fieldLines_ = true;
                ++until;
            }
        }
        if (failure_) {
            return 0;
        }
        if (at == until) {
            continue;
        }
        const Fed fed = feed(at, until);
        if (lines && at == until && until[-1] == '\r') {
            lineFeedDue_ = true;
        }
        switch (fed) {
        case Fed::all:
        case Fed::paused:
            break;
        case Fed::complete:
            return static_cast<std::size_t>(at - data);
        case Fed::failed:
            return 0;
        }
    }
    return size;
}

ResponseParser::Fed ResponseParser::feed(const std::uint8_t*& at, const std::uint8_t* until) {
    auto& parser = llhttp_->parser;
    const llhttp_errno_t error =
        llhttp_execute(&parser, reinterpret_cast<const char*>(at), static_cast<std::size_t>(until - at));
    if (error == HPE_OK) {
        at = until;
        return Fed::all;
    }
    if (error == HPE_PAUSED) {
        at = reinterpret_cast<const std::uint8_t*>(llhttp_get_error_pos(&parser));
        if (messageComplete_) {
            return Fed::complete;
        }
        llhttp_resume(&parser);
        return Fed::paused;
    }
    if (!failure_) {
        fail(HttpError(HttpError::Kind::network, std::string("invalid HTTP response: ") +
                                                     (parser.reason ? parser.reason : llhttp_errno_name(error))));
    }
    return Fed::failed;
}

// llhttp reads each byte of the line before the next is looked at here, so that whichever fault comes
// first is reported however the bytes were split.
const std::uint8_t* ResponseParser::checkStatusLine(const std::uint8_t* at, const std::uint8_t* end) {
    for (const std::uint8_t* p = at; p < end; ++p) {
        const std::uint8_t c = *p;
        if (statusLine_ == StatusLine::version) {
            // The version is llhttp's to judge, and so is a line that ends before the code.
            if (c == ' ') {
                statusLine_ = StatusLine::code;
                return p + 1;
            }
            if (c == '\r' || c == '\n') {
                statusLine_ = StatusLine::none;
                fieldLines_ = c == '\n';
                return p + 1;
            }
            continue;
        }
        if (c >= '0' && c <= '9' && statusDigits_ < 3) {
            ++statusDigits_;
            statusCode_ = statusCode_ * 10 + (c - '0');
        } else if ((c == ' ' || c == '\r' || c == '\n') && statusDigits_ == 3 && statusCode_ >= 100) {
            // A line may end in a bare LF (RFC 9112, 2.2), after the code as after a reason.
            statusLine_ = StatusLine::none;
            fieldLines_ = c == '\n';
        } else {
            fail(HttpError(HttpError::Kind::network,
                           "invalid HTTP response: the status is not a three-digit code from 100 to 999"));
            return p;
        }
        return p + 1;
    }
    return end;
}

namespace {

bool isTokenCharacter(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

bool isHexDigit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// chunk-ext = *( BWS ";" BWS chunk-ext-name [ BWS "=" BWS chunk-ext-val ] ), chunk-ext-val = token /
// quoted-string (RFC 9112, 7.1.1). The size's digits, the line end and what is no extension go to llhttp,
// which judges them; the extensions mean nothing to this client and are dropped.
const std::uint8_t* ResponseParser::readChunkSizeLine(const std::uint8_t*& at, const std::uint8_t* end) {
    if (sizeLine_ == SizeLine::size) {
        const std::uint8_t* digits = at;
        while (digits < end && isHexDigit(*digits)) {
            ++digits;
        }
        if (digits > at) {
            sizeDigits_ = true;
            return digits;
        }
        if (sizeDigits_ && *at == '\r') {
            sizeLine_ = SizeLine::none;
            return at + 1;
        }
        if (!sizeDigits_ || !(isBlank(*at) || *at == ';')) {
            sizeLine_ = SizeLine::none;
            return end;
        }
        sizeLine_ = SizeLine::beforeSemicolon;
    }
    for (; at < end; ++at) {
        const std::uint8_t c = *at;
        const bool lineEnd = c == '\r';
        SizeLine next = SizeLine::none;
        bool valid = true;
        switch (sizeLine_) {
        case SizeLine::beforeSemicolon:
            next = isBlank(c) ? sizeLine_ : SizeLine::afterSemicolon;
            valid = isBlank(c) || c == ';';
            break;
        case SizeLine::afterSemicolon:
            next = isBlank(c) ? sizeLine_ : SizeLine::name;
            valid = isBlank(c) || isTokenCharacter(c);
            break;
        case SizeLine::name:
        case SizeLine::afterName:
            if (sizeLine_ == SizeLine::name && (isTokenCharacter(c) || lineEnd)) {
                next = SizeLine::name;
            } else if (isBlank(c)) {
                next = SizeLine::afterName;
            } else if (c == '=') {
                next = SizeLine::afterEquals;
            } else if (c == ';') {
                next = SizeLine::afterSemicolon;
            } else {
                valid = false;
            }
            break;
        case SizeLine::afterEquals:
            next = isBlank(c) ? sizeLine_ : (c == '"' ? SizeLine::quoted : SizeLine::token);
            valid = isBlank(c) || c == '"' || isTokenCharacter(c);
            break;
        case SizeLine::token:
        case SizeLine::afterValue:
            if (sizeLine_ == SizeLine::token && (isTokenCharacter(c) || lineEnd)) {
                next = SizeLine::token;
            } else if (isBlank(c)) {
                next = SizeLine::beforeSemicolon;
            } else if (c == ';') {
                next = SizeLine::afterSemicolon;
            } else {
                valid = lineEnd;
            }
            break;
        case SizeLine::quoted:
            // qdtext: HTAB, SP, "!", "#" to "[", "]" to "~", obs-text.
            next = c == '\\' ? SizeLine::quotedPair : (c == '"' ? SizeLine::afterValue : SizeLine::quoted);
            valid = c == '\t' || (c >= 0x20 && c != 0x7F);
            break;
        case SizeLine::quotedPair:
            next = SizeLine::quoted;
            valid = c == '\t' || (c >= 0x20 && c != 0x7F);
            break;
        case SizeLine::size:
        case SizeLine::none:
            break;
        }
        if (!valid) {
            fail(HttpError(HttpError::Kind::network, "invalid HTTP response: Invalid character in chunk extensions"));
            return at;
        }
        if (lineEnd) {
            sizeLine_ = SizeLine::none;
            return at + 1;
        }
        sizeLine_ = next;
    }
    return end;
}

// A field value excludes the blanks around it (RFC 9112, 5). llhttp drops those before it but keeps those after
// it, and reads the framing fields itself, where "chunked\t" is not chunked and "3\t" is no length: so it never
// sees the blanks that end a field line. Blanks after a line's first visible byte are held back until what
// follows shows whether they end the line (dropped) or stand inside it (fed to llhttp first).
const std::uint8_t* ResponseParser::readFieldLine(const std::uint8_t*& at, const std::uint8_t* end) {
    const std::uint8_t* p = at;
    if (!heldBlanks_.empty() || (lineText_ && isBlank(*p))) {
        while (p < end && isBlank(*p)) {
            heldBlanks_.push_back(static_cast<char>(*p));
            ++p;
        }
        at = p;
        if (headComplete_ && trailerBytes_ + heldBlanks_.size() > options_.maxHeadBytes) {
            // The blanks held back count toward the trailer section's cap, as the head's own count toward its
            // cap, so that no run of them is held without bound.
            Callbacks::countTrailer(*this, heldBlanks_.size());
            return at;
        }
        if (p == end) {
            return end;
        }
        const std::string held = std::exchange(heldBlanks_, {});
        if (*p != '\r' && *p != '\n') {
            const auto* from = reinterpret_cast<const std::uint8_t*>(held.data());
            if (feed(from, from + held.size()) == Fed::failed) {
                return at;
            }
        }
    }
    for (; p < end; ++p) {
        if (*p == '\r' || *p == '\n') {
            lineText_ = false;
            return p + 1;
        }
        if (!isBlank(*p)) {
            lineText_ = true;
        } else if (lineText_) {
            return p;
        }
    }
    return end;
}

bool ResponseParser::readingLines() const {
    return !headComplete_ || sizeLine_ != SizeLine::none || trailerSection_;
}

void ResponseParser::startChunkSizeLine() {
    sizeLine_ = SizeLine::size;
    sizeDigits_ = false;
}

bool ResponseParser::checkLineEnd(const std::uint8_t* from) {
    while (!lineEndLeft_.empty() && from < executeEnd_) {
        if (static_cast<char>(*from) != lineEndLeft_.front()) {
            fail(HttpError(HttpError::Kind::network, "invalid HTTP response: chunk data not followed by CRLF"));
            return false;
        }
        lineEndLeft_.remove_prefix(1);
        ++from;
    }
    return true;
}

bool ResponseParser::finish() {
    if (failure_ || messageComplete_) {
        return messageComplete_;
    }
    if (headComplete_ && lineEndLeft_.empty()) {
        // llhttp notes that the close ends the body only once it has run past the head, which it has not when
        // no byte came after the head: run it over no bytes first.
        static constexpr char none = 0;
        llhttp_execute(&llhttp_->parser, &none, 0);
        // Completes a body that is delimited by the end of the connection; anything else stays unfinished.
        if (!messageComplete_) {
            llhttp_finish(&llhttp_->parser);
        }
    }
    if (messageComplete_) {
        keepAlive_ = false;
        return true;
    }
    fail(HttpError(HttpError::Kind::remoteClosed, headComplete_ ? "the connection ended inside the body"
                                                                : "the connection ended before the response head"));
    return false;
}

void ResponseParser::fail(HttpError error) {
    if (!failure_) {
        failure_ = std::move(error);
    }
}

bool ResponseParser::bodyEndsWithConnection() const {
    return headComplete_ && !messageComplete_ && llhttp_message_needs_eof(&llhttp_->parser) != 0;
}

void ResponseParser::addField(Headers& to) {
    // The lines lose the blanks after a value and llhttp those before it; a folded line may still leave some.
    const auto first = value_.find_first_not_of(" \t");
    value_.erase(0, std::min(first, value_.size()));
    value_.erase(value_.find_last_not_of(" \t") + 1);
    to.add(std::move(field_), std::move(value_));
    field_.clear();
    value_.clear();
}

void ResponseParser::limitBody(std::size_t maxBytes) {
    bodyLimit_ = maxBytes;
    bodyTaken_ = 0;
    if (bodyLength_ && *bodyLength_ > maxBytes) {
        // The announced length comes before any fault further on in the stream.
        pending_.clear();
        inflater_.reset();
        failure_.reset();
        fail(HttpError(HttpError::Kind::tooManyBytes,
                       "announced " + std::to_string(*bodyLength_) + " bytes, limit " + std::to_string(maxBytes)));
        throw *failure_;
    }
}

std::optional<ResponseParser::Bytes> ResponseParser::takeBody() {
    std::optional<Bytes> piece;
    if (inflater_) {
        piece = inflateSome();
    } else if (!pending_.empty()) {
        piece = std::move(pending_.front());
        pending_.pop_front();
    }
    if (piece) {
        if (bodyLimit_ && piece->size() > *bodyLimit_ - bodyTaken_) {
            pending_.clear();
            inflater_.reset();
            failure_.reset();
            fail(HttpError(HttpError::Kind::tooManyBytes, "more than " + std::to_string(*bodyLimit_) + " bytes"));
            throw *failure_;
        }
        bodyTaken_ += piece->size();
        return piece;
    }
    if (failure_) {
        throw *failure_;
    }
    if (messageComplete_ && inflater_ && !inflater_->ended) {
        fail(HttpError(HttpError::Kind::network, "the compressed body is truncated"));
        throw *failure_;
    }
    return std::nullopt;
}

bool ResponseParser::bodyEnded() const {
    return messageComplete_ && !failure_ && pending_.empty() && (!inflater_ || inflater_->ended);
}

void ResponseParser::setUpDecompression() {
    auto encoding = headers_.first("Content-Encoding");
    if (!encoding) {
        return;
    }
    std::string lowered = *encoding;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered != "gzip" && lowered != "x-gzip" && lowered != "deflate") {
        return;
    }
    auto inflater = std::make_unique<Inflater>();
    // 32 + 15: accept both the gzip and the zlib wrapper.
    if (inflateInit2(&inflater->stream, 32 + 15) != Z_OK) {
        // inflateEnd on a stream that never started is harmless.
        fail(HttpError(HttpError::Kind::network, "cannot start decompression"));
        return;
    }
    inflater_ = std::move(inflater);
}

// At most one slice of inflated bytes from what has been read; nullopt when it needs more input.
std::optional<ResponseParser::Bytes> ResponseParser::inflateSome() {
    auto& stream = inflater_->stream;
    if (inflater_->ended || (stream.avail_in == 0 && pending_.empty())) {
        pending_.clear();
        return std::nullopt;
    }
    // Under a body limit, inflate at most one byte past it: the limit then trips at the same inflated byte
    // however the compressed bytes were split, before any damage further on in the stream is seen.
    std::size_t sliceSize = inflateSliceSize;
    if (bodyLimit_ && *bodyLimit_ - bodyTaken_ < sliceSize) {
        sliceSize = *bodyLimit_ - bodyTaken_ + 1;
    }
    stream.next_out = inflater_->slice.get();
    stream.avail_out = static_cast<uInt>(sliceSize);
    while (stream.avail_out > 0 && !inflater_->ended) {
        if (stream.avail_in == 0) {
            if (pending_.empty()) {
                break;
            }
            inflater_->input = std::move(pending_.front());
            pending_.pop_front();
            stream.next_in = inflater_->input.data();
            stream.avail_in = static_cast<uInt>(inflater_->input.size());
            continue;
        }
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            inflater_->ended = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            // zlib may find the damage (a bad check value) in the call that filled the slice: the bytes
            // inflated before it come first, so past the limit the limit is the fault.
            const bool overLimit = bodyLimit_ && sliceSize - stream.avail_out > *bodyLimit_ - bodyTaken_;
            pending_.clear();
            inflater_.reset();
            failure_.reset();
            if (overLimit) {
                fail(HttpError(HttpError::Kind::tooManyBytes, "more than " + std::to_string(*bodyLimit_) + " bytes"));
            } else {
                fail(HttpError(HttpError::Kind::network, "the compressed body is damaged"));
            }
            throw *failure_;
        } else if (result == Z_BUF_ERROR && stream.avail_in != 0) {
            break;
        }
    }
    if (inflater_->ended) {
        // Bytes after the end of the compressed stream are not part of the body.
        pending_.clear();
    }
    const std::size_t produced = sliceSize - stream.avail_out;
    if (produced == 0) {
        return std::nullopt;
    }
    return Bytes(inflater_->slice.get(), inflater_->slice.get() + produced);
}

} // namespace platform::http
