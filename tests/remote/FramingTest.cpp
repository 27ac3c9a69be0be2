/*
 * Tests length-prefixed framing: appendFrame writes a four-byte little-endian length followed by
 * the serialized envelope, and FrameDecoder takes bytes through feed and returns whole envelopes
 * through next, reporting Envelope, NeedMore or Error. One test cuts a three-frame stream at many
 * chunk sizes and expects byte-identical envelopes back. The other shows that bad input leaves the
 * decoder in a lasting error and that the size limit holds on both the sending and the receiving
 * side.
 */
#include "remote/Framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::remote {
namespace {

namespace pb = station::v1;

std::vector<pb::Envelope> sampleEnvelopes() {
    std::vector<pb::Envelope> out(3);
    out[0].mutable_hello()->set_protocol_version(1);
    out[0].mutable_hello()->set_role(pb::ROLE_VIEW);
    out[1].mutable_heartbeat();
    // 300 samples make this frame long enough that most chunk sizes split it across many feeds.
    auto* samples = out[2].mutable_view_event()->mutable_chart_samples();
    for (int i = 0; i < 300; ++i) {
        auto* s = samples->add_samples();
        s->set_days(i / 86400.0);
        s->set_pressure(1 + i / 100.0);
    }
    return out;
}

// Least significant byte first; for example, 300 gives bytes 0x2C, 0x01, 0, 0.
std::string header(std::uint32_t length) {
    std::string h(4, '\0');
    for (int i = 0; i < 4; ++i)
        h[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return h;
}

TEST(FramingTest, FramesCutAnywhereComeOutWhole) {
    const auto envelopes = sampleEnvelopes();
    std::string stream;
    for (const auto& e : envelopes)
        ASSERT_TRUE(appendFrame(e, stream));
    EXPECT_EQ(stream.substr(0, 4), header(static_cast<std::uint32_t>(envelopes[0].ByteSizeLong())))
        << "the length goes first, least significant byte first";

    // Every size from 1 to 16, then every 97th up to the whole stream, so cuts land inside headers
    // as well as bodies.
    for (std::size_t chunk = 1; chunk <= stream.size(); chunk += (chunk < 16 ? 1 : 97)) {
        SCOPED_TRACE(chunk);
        FrameDecoder decoder;
        std::vector<std::string> got;
        pb::Envelope e;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(std::string_view(stream).substr(at, chunk));
            FrameDecoder::Result r;
            // Drains every complete envelope after each feed. The loop must stop on NeedMore,
            // never on Error.
            while ((r = decoder.next(e)) == FrameDecoder::Result::Envelope)
                got.push_back(e.SerializeAsString());
            ASSERT_EQ(r, FrameDecoder::Result::NeedMore);
        }
        ASSERT_EQ(got.size(), envelopes.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], envelopes[i].SerializeAsString());
        // Nothing is left over once the last frame is taken.
        EXPECT_EQ(decoder.buffered(), 0U);
    }
}

TEST(FramingTest, BrokenStreamsStayBroken) {
    std::string hello;
    pb::Envelope e;
    e.mutable_hello()->set_protocol_version(1);
    ASSERT_TRUE(appendFrame(e, hello));

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Refused on its header alone: the decoder never waits for 256 KiB that may not come.
        {"over the limit", header(kMaxFrameBytes + 1)},
        {"length near 4 GiB", header(0xffffffffU)},
        {"not an envelope", header(5) + "\xff\xff\xff\xff\xff"},
        {"an empty envelope", header(0)},
        {"a field of no payload", header(2) + std::string("\x40\x01", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        decoder.feed(c.bytes);
        EXPECT_EQ(decoder.next(e), FrameDecoder::Result::Error);
        EXPECT_FALSE(decoder.error().empty());
        // Good frames after a broken one are not trusted either: the stream's cut is lost.
        decoder.feed(hello);
        EXPECT_EQ(decoder.next(e), FrameDecoder::Result::Error);
    }

    // A smaller limit of the decoder's own; and a sender never frames what a peer would refuse.
    FrameDecoder small(16);
    small.feed(header(17));
    EXPECT_EQ(small.next(e), FrameDecoder::Result::Error);
    pb::Envelope huge;
    huge.mutable_view_event()->mutable_message()->set_text(std::string(kMaxFrameBytes, 'x'));
    std::string out = "kept";
    // Refused without touching `out`, so data already framed there survives.
    EXPECT_FALSE(appendFrame(huge, out));
    EXPECT_EQ(out, "kept");
}

} // namespace
} // namespace quorvel::remote
