// The station's commands, results and view events in their wire form (remote/quorvel_station.proto)
// and back. Decoding trusts nothing: an enum value this build does not know, an unspecified one or
// a message without its kind is an error, never a guess.
#pragma once

#include "app/StationCommand.h"
#include "app/StationView.h"

#include "quorvel_station.pb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::remote {

namespace pb = quorvel::station::v1;

// Raised whenever a peer of the previous version could not read what this one sends.
inline constexpr std::uint32_t kProtocolVersion = 1;

// Chart samples per event on the wire: a long run's chart is cut into events that each fit well
// inside a frame.
inline constexpr std::size_t kMaxSamplesPerEvent = 4096;

void encodeRequest(const app::StationRequest& request, std::uint64_t requestId, pb::Request& out);
bool decodeRequest(const pb::Request& in, app::StationRequest& out, std::string& error);

void encodeReply(const app::CommandResult& result, std::uint64_t requestId, pb::Reply& out);
bool decodeReply(const pb::Reply& in, app::CommandResult& out, std::string& error);

void encodeEvent(const app::ViewEvent& event, pb::ViewEvent& out);
bool decodeEvent(const pb::ViewEvent& in, app::ViewEvent& out, std::string& error);

// The event as one or more events with the same effect on a view, each small enough for a frame
// (a chart's samples in runs of at most kMaxSamplesPerEvent).
std::vector<app::ViewEvent> splitForWire(const app::ViewEvent& event);

} // namespace quorvel::remote
