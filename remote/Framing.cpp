/*
 * Builds and reads the socket's frames. `appendFrame` writes the length header and the serialized
 * envelope straight onto the end of the caller's buffer. `FrameDecoder` keeps one buffer plus a
 * read offset and hands out whole envelopes from it. Once `error_` is set, every later call
 * refuses.
 */
#include "remote/Framing.h"

namespace quorvel::remote {

bool appendFrame(const station::v1::Envelope& envelope, std::string& out,
                 std::size_t maxFrameBytes) {
    const std::size_t size = envelope.ByteSizeLong();
    if (size > maxFrameBytes || size > UINT32_MAX)
        return false;
    const auto length = static_cast<std::uint32_t>(size);
    const std::size_t at = out.size();
    out.resize(at + kFrameHeaderBytes + size);
    // Byte i carries bits 8i to 8i+7 of the length, so a 300-byte envelope gets the header 2C 01
    // 00 00.
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i)
        out[at + i] = static_cast<char>((length >> (8 * i)) & 0xffU);
    if (!envelope.SerializeToArray(out.data() + at + kFrameHeaderBytes, static_cast<int>(size))) {
        // On a failed serialization the buffer is cut back to its old size, so no half-written
        // frame stays appended.
        out.resize(at);
        return false;
    }
    return true;
}

void FrameDecoder::feed(std::string_view bytes) {
    if (broken())
        return;
    // Drop what was already handed out before growing, so the buffer stays near one frame.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

FrameDecoder::Result FrameDecoder::next(station::v1::Envelope& out) {
    if (broken())
        return Result::Error;
    const std::size_t held = buffered();
    if (held < kFrameHeaderBytes)
        return Result::NeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i)
        length |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    if (length > maxFrameBytes_) {
        error_ = "frame of " + std::to_string(length) + " bytes, over the limit of " +
                 std::to_string(maxFrameBytes_);
        return Result::Error;
    }
    if (held < kFrameHeaderBytes + length)
        return Result::NeedMore;
    out.Clear();
    if (!out.ParseFromArray(p + kFrameHeaderBytes, static_cast<int>(length))) {
        error_ = "a frame that is no envelope";
        return Result::Error;
    }
    if (out.payload_case() == station::v1::Envelope::PAYLOAD_NOT_SET) {
        error_ = "an envelope without a payload";
        return Result::Error;
    }
    // The frame is consumed only after a good parse. On any error `start_` still points at the bad
    // frame, and the set `error_` keeps the stream broken.
    start_ += kFrameHeaderBytes + length;
    // When everything held has been handed out, the buffer is emptied at once rather than waiting
    // for `feed`'s halving rule.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Result::Envelope;
}

} // namespace quorvel::remote
