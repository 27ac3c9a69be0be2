// Frames on the control's socket: a 4-byte little-endian length, then that many bytes of one
// Envelope. The decoder takes bytes as the socket hands them over, in any cut, and yields whole
// envelopes; a length over the limit, bytes that are no envelope or an envelope without its
// payload break the stream for good.
#pragma once

#include "quorvel_station.pb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::remote {

inline constexpr std::size_t kFrameHeaderBytes = 4;
// The largest envelope either side accepts (the length field's value).
inline constexpr std::size_t kMaxFrameBytes = 256 * 1024;

// Appends the envelope's frame to `out`. False, with nothing appended, when it is over
// `maxFrameBytes`.
bool appendFrame(const station::v1::Envelope& envelope, std::string& out,
                 std::size_t maxFrameBytes = kMaxFrameBytes);

class FrameDecoder {
public:
    enum class Result { NeedMore, Envelope, Error };

    explicit FrameDecoder(std::size_t maxFrameBytes = kMaxFrameBytes)
        : maxFrameBytes_(maxFrameBytes) {}

    // Takes the bytes; nothing is decoded until `next`. Ignored once the stream is broken.
    void feed(std::string_view bytes);
    // The next whole envelope, if the bytes fed so far hold one. An oversized length is refused
    // as soon as its header is in, before its body is read.
    Result next(station::v1::Envelope& out);

    bool broken() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Bytes held that are not yet part of a returned envelope.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::size_t maxFrameBytes_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

} // namespace quorvel::remote
