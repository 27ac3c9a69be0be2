// Arbitrary bytes on the control's socket, cut into reads at lengths the input chooses: the decoder
// stays bounded, yields the same envelopes however the bytes are cut, and whatever the codec
// accepts from them is safe to apply to a view and survives a second trip.
#include "remote/Framing.h"
#include "app/StationView.h"
#include "remote/StationCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace pb = quorvel::station::v1;
using quorvel::remote::FrameDecoder;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Outcome {
    std::vector<pb::Envelope> envelopes;
    bool broken = false;
};

Outcome decodeAll(std::string_view bytes, std::size_t chunk) {
    Outcome out;
    FrameDecoder decoder;
    pb::Envelope envelope;
    for (std::size_t at = 0; at < bytes.size() && !out.broken; at += chunk) {
        decoder.feed(bytes.substr(at, chunk));
        check(decoder.buffered() <=
              quorvel::remote::kMaxFrameBytes + quorvel::remote::kFrameHeaderBytes + chunk);
        for (;;) {
            const auto r = decoder.next(envelope);
            if (r == FrameDecoder::Result::NeedMore)
                break;
            if (r == FrameDecoder::Result::Error) {
                out.broken = true;
                check(!decoder.error().empty());
                break;
            }
            check(envelope.payload_case() != pb::Envelope::PAYLOAD_NOT_SET);
            out.envelopes.push_back(envelope);
        }
    }
    return out;
}

// An event the codec accepts is applied (decoding is what stands between the socket and the
// view's arrays) and comes back the same from a second trip.
void takeEvent(const pb::ViewEvent& wire, quorvel::app::StationView& view) {
    quorvel::app::ViewEvent event;
    std::string error;
    if (!quorvel::remote::decodeEvent(wire, event, error)) {
        check(!error.empty());
        return;
    }
    quorvel::app::applyEvent(view, event);
    pb::ViewEvent again;
    quorvel::remote::encodeEvent(event, again);
    quorvel::app::ViewEvent back;
    check(quorvel::remote::decodeEvent(again, back, error));
    check(back.index() == event.index());
}

void takeEnvelope(const pb::Envelope& envelope, quorvel::app::StationView& view) {
    std::string error;
    switch (envelope.payload_case()) {
    case pb::Envelope::kRequest: {
        quorvel::app::StationRequest request;
        if (quorvel::remote::decodeRequest(envelope.request(), request, error)) {
            pb::Request again;
            quorvel::remote::encodeRequest(request, envelope.request().request_id(), again);
            quorvel::app::StationRequest back;
            check(quorvel::remote::decodeRequest(again, back, error));
            check(back.command.index() == request.command.index() && back.userId == request.userId);
            check(quorvel::app::commandName(back.command) != nullptr);
        }
        break;
    }
    case pb::Envelope::kReply: {
        quorvel::app::CommandResult result;
        if (quorvel::remote::decodeReply(envelope.reply(), result, error))
            check(static_cast<int>(result.refusal) <=
                  static_cast<int>(quorvel::app::Refusal::NotNow));
        break;
    }
    case pb::Envelope::kViewEvent:
        takeEvent(envelope.view_event(), view);
        break;
    case pb::Envelope::kViewSnapshot:
        for (const pb::ViewEvent& e : envelope.view_snapshot().events())
            takeEvent(e, view);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets the read length, so frames split at every place are tried.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome cut = decodeAll(bytes, chunk);
    const Outcome whole = decodeAll(bytes, bytes.size() + 1);
    check(cut.broken == whole.broken);
    check(cut.envelopes.size() == whole.envelopes.size());
    quorvel::app::StationView view;
    for (std::size_t i = 0; i < cut.envelopes.size(); ++i) {
        check(cut.envelopes[i].SerializeAsString() == whole.envelopes[i].SerializeAsString());
        takeEnvelope(cut.envelopes[i], view);
    }
    return 0;
}
