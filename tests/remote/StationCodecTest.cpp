/*
 * Tests the remote codec by encoding each station command, command result and view event into its
 * protobuf message, sending it through bytes with overTheWire, decoding it and comparing it with
 * the original. Commands are compared through the per-type `fields` overloads, because the command
 * types have no equality of their own. Events other than Message are compared by the change each
 * makes to a view that has every notice shown and one chart sample. The second test gives the
 * decoders messages with no kind, raw enum values out of range or an unknown pressure scale, and
 * expects each one to be refused.
 */
#include "remote/StationCodec.h"

#include <gtest/gtest.h>

#include <tuple>

namespace quorvel::remote {
namespace {

namespace c = app::command;
namespace v = app::view;
using control::Notice;

// The fields of a command, so two commands compare without equality operators of their own.
template <class T> auto fields(const T&) {
    // The fallback for command kinds without data: any two of the same kind compare equal. If such
    // a kind gains a field, it needs its own overload here, or a field dropped by the codec goes
    // unnoticed.
    return std::tuple<>();
}
auto fields(const c::EndRx& x) {
    return std::tie(x.confirmed);
}
// Open's answers as text, so that an answer lost on the way shows.
auto fields(const c::Open& x) {
    // Stays empty when answers is absent; the has_value flag in the returned tuple then separates
    // "no answers" from answers that were lost or invented on the way.
    std::vector<std::string> v;
    if (x.answers) {
        const c::OpenAnswers& a = *x.answers;
        v = {std::to_string(a.profile.profileNo),
             a.profile.name,
             a.note.text,
             std::to_string(a.note.predefinedActive),
             std::to_string(a.checkList),
             std::to_string(a.options.primaryGasOxygen),
             std::to_string(a.options.maskMethod)};
        // Chamber people are appended in order, so a dropped, added or reordered person changes
        // the vector.
        for (const auto& e : a.chamber) {
            v.push_back(e.identifier);
            v.push_back(std::to_string(e.traineeNumber));
        }
    }
    return std::make_tuple(x.answers.has_value(), v);
}
auto fields(const c::Manual& x) {
    return std::tie(x.confirmed);
}
auto fields(const c::SetFlowRate& x) {
    return std::tie(x.lpm);
}
auto fields(const c::SetPressureRate& x) {
    return std::tie(x.ratePerMinute);
}
auto fields(const c::AddNote& x) {
    return std::tie(x.time, x.text);
}
auto fields(const c::AnswerNotice& x) {
    return std::tie(x.notice, x.answer);
}
auto fields(const c::AcknowledgeValueBox& x) {
    return std::tie(x.box);
}
auto fields(const c::ToggleSimulatedInput& x) {
    return std::tie(x.index);
}

// Kinds are compared first, so the std::get on `b` inside the visit cannot throw; the visit picks
// the `fields` overload for the concrete type, and the same one is used on both sides.
bool sameCommand(const app::StationCommand& a, const app::StationCommand& b) {
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&b](const auto& x) { return fields(x) == fields(std::get<std::decay_t<decltype(x)>>(b)); },
        a);
}

// Through bytes, as the socket carries them.
template <class M> M overTheWire(const M& message) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in void functions; on a
    // parse failure the failure is recorded and the partly parsed message is returned.
    M parsed;
    EXPECT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
    return parsed;
}

// A view with every notice up, so an event about any notice changes something.
app::StationView viewWithNotices() {
    app::StationView view;
    // Runs from 0 through OrvikProfileEnd inclusive, so it covers every Notice only if the values
    // are contiguous from 0 and OrvikProfileEnd is the last one.
    for (int n = 0; n <= static_cast<int>(Notice::OrvikProfileEnd); ++n)
        app::applyEvent(view, v::NoticeShown{static_cast<Notice>(n), "up"});
    return view;
}

TEST(StationCodecTest, EveryCommandAndEventKindSurvivesTheWire) {
    c::OpenAnswers answers;
    answers.profile = {7, "HBO 2.4 ATA 90"};
    answers.chamber = {{"DOE JANE", 3}, {"ROE RICHARD", 5}};
    answers.note = {"first of the day", true};
    answers.checkList = true;
    answers.options = {false, false};
    const std::vector<app::StationCommand> commands = {
        c::Open{answers},
        c::Run{},
        c::MainMenu{},
        c::Hold{},
        c::Resume{},
        c::EndRx{true},
        c::Manual{true},
        c::Automatic{},
        c::IncreasePressure{},
        c::DecreasePressure{},
        c::IncreaseTime{},
        c::DecreaseTime{},
        c::SetFlowRate{-35},
        c::SetPressureRate{0.57},
        // Not only UTF-8: a text passes as the station holds it (here Latin-1).
        c::AddNote{"00:12:34", "Patient \xc3\xa9quilibr\xc3\xa9\nand \xe9quilibr\xe9"},
        c::ToggleDoorOverride{},
        c::AnswerNotice{Notice::OrvikProfileEnd, control::NoticeAnswer::ComputerShutdown},
        c::AcknowledgeValueBox{control::ValueBox::Temperature},
        c::AcknowledgePowerReturn{},
        c::EndAcquisition{},
        c::ToggleSimulatedInput{3},
        c::ConfirmDepressurised{},
        c::LogIn{},
        c::BeginService{},
    };
    ASSERT_EQ(commands.size(), std::variant_size_v<app::StationCommand>);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(app::commandName(commands[i]));
        EXPECT_EQ(commands[i].index(), i) << "one of each kind, in order";
        pb::Request wire;
        // A negative user id checks that the sign survives, and a request id of 1000 + i,
        // different for each command, shows an id that is swapped or lost.
        encodeRequest({-42, commands[i]}, 1000 + i, wire);
        wire = overTheWire(wire);
        EXPECT_EQ(wire.request_id(), 1000 + i);
        app::StationRequest back;
        std::string error;
        ASSERT_TRUE(decodeRequest(wire, back, error)) << error;
        EXPECT_EQ(back.userId, -42);
        EXPECT_TRUE(sameCommand(back.command, commands[i]));
    }
    {
        // Open without answers stays without; with three people it is refused.
        pb::Request wire;
        encodeRequest({1, c::Open{}}, 1, wire);
        app::StationRequest back;
        std::string error;
        ASSERT_TRUE(decodeRequest(overTheWire(wire), back, error)) << error;
        EXPECT_FALSE(std::get<c::Open>(back.command).answers);
        // The chamber list now has three people, and decodeRequest must refuse it.
        answers.chamber.push_back({"POE ANNA", 6});
        encodeRequest({1, c::Open{answers}}, 2, wire);
        EXPECT_FALSE(decodeRequest(overTheWire(wire), back, error));
    }

    for (const app::CommandResult& result :
         {app::CommandResult::Accepted(),
          app::CommandResult::Refused(app::Refusal::NotLoggedIn, "Log-in", "Who?"),
          app::CommandResult::Refused(app::Refusal::NoRight),
          app::CommandResult::Refused(app::Refusal::NeedsConfirmation, "", "Sure?"),
          app::CommandResult::Refused(app::Refusal::NotNow, "Run", "No run")}) {
        pb::Reply wire;
        encodeReply(result, 9, wire);
        wire = overTheWire(wire);
        // Starts as a refusal with non-empty title and text, so a decoded Accepted that left
        // `back` untouched would fail the comparisons below.
        app::CommandResult back = app::CommandResult::Refused(app::Refusal::NotNow, "x", "y");
        std::string error;
        ASSERT_TRUE(decodeReply(wire, back, error)) << error;
        EXPECT_EQ(wire.request_id(), 9U);
        EXPECT_EQ(back.refusal, result.refusal);
        EXPECT_EQ(back.title, result.title);
        EXPECT_EQ(back.text, result.text);
    }

    using control::RunButton;
    using control::RunLed;
    using control::ValueBox;
    const std::vector<app::ViewEvent> events = {
        v::Led{RunLed::Complete, control::LedState::Blinking},
        v::LedColour{RunLed::Hold, control::LedColour::White},
        v::ButtonEnabled{RunButton::MainMenu, false},
        v::ButtonVisible{RunButton::AverageRate, false},
        v::ButtonCaption{RunButton::AutoManual, "AUTO"},
        v::ButtonDown{RunButton::Hold, true},
        v::SessionActionsEnabled{false},
        v::Busy{true},
        v::Text{v::TextField::Oxygen, "21.0 %"},
        v::InputLeds{true, false, true, false},
        v::BoxLook{ValueBox::Temperature, control::BoxLook::BlinkFuchsia},
        v::HandCursor{ValueBox::Pressure, true},
        v::AlarmSound{65535},
        v::NoticeShown{Notice::IOFailure, "board lost: \xff\xfe"},
        v::NoticeHidden{Notice::Deviation},
        v::NoticeText{Notice::DecompressionCountdown, "0:41"},
        v::NoticeCountdown{Notice::TreatmentEvent, 7},
        v::Message{true, "I/O", "Read error"},
        v::ChartPlan{{{0, 1}, {0.01, 2.4}}, {{0.005, 2.4}}, {{0.002, 0}}, {1, 3}, {0, 0.1}, 30},
        v::ChartSamples{{{{0.001, 1.5}, true}, {{0.002, 1.75}, false}}, {0.5, 3.5}, {0, 0.2}},
        v::ChartCleared{},
        v::Session{app::SessionView{true, "Short Demo #12", "DOE JANE", 4, 1, 0.5, 75.0, 120, 90,
                                    0.57, 0.027, 0.34, 0.01, "00:12:34", 17, true,
                                    "Power Return\nThe run was restored.", 12, true}},
    };
    ASSERT_EQ(events.size(), std::variant_size_v<app::ViewEvent>);
    // Every notice is up and the chart holds one sample, so hiding a notice, changing its text or
    // countdown, or clearing the chart each changes this view.
    app::StationView base = viewWithNotices();
    app::applyEvent(base, v::ChartSamples{{{{0.0001, 1}, true}}, {}, {}});
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].index(), i) << "one of each kind, in order";
        pb::ViewEvent wire;
        encodeEvent(events[i], wire);
        wire = overTheWire(wire);
        app::ViewEvent back;
        std::string error;
        ASSERT_TRUE(decodeEvent(wire, back, error)) << error;
        ASSERT_EQ(back.index(), events[i].index());
        // Message is compared field by field instead of through a view.
        if (const auto* m = std::get_if<v::Message>(&events[i])) {
            const auto& b = std::get<v::Message>(back);
            EXPECT_EQ(std::tie(b.error, b.title, b.text), std::tie(m->error, m->title, m->text));
            continue;
        }
        // Every other kind is the change it makes to a view.
        app::StationView expected = base;
        app::StationView got = base;
        app::applyEvent(expected, events[i]);
        app::applyEvent(got, back);
        EXPECT_NE(expected, base) << "the case shows nothing";
        EXPECT_EQ(got, expected);
    }
}

TEST(StationCodecTest, UnknownEnumsAndMissingKindsAreErrors) {
    std::string error;
    app::StationRequest request;
    pb::Request noCommand;
    noCommand.set_request_id(1);
    EXPECT_FALSE(decodeRequest(overTheWire(noCommand), request, error));

    // Each of these raw values must be refused, and the error text must mention "notice".
    for (int notice : {0, 21, 1000, -1}) {
        pb::Request r;
        r.mutable_answer_notice()->set_notice(static_cast<pb::Notice>(notice));
        r.mutable_answer_notice()->set_answer(pb::NOTICE_ANSWER_OK);
        error.clear();
        EXPECT_FALSE(decodeRequest(overTheWire(r), request, error)) << notice;
        EXPECT_NE(error.find("notice"), std::string::npos) << error;
    }
    pb::Request badAnswer;
    badAnswer.mutable_answer_notice()->set_notice(pb::NOTICE_DEVIATION);
    badAnswer.mutable_answer_notice()->set_answer(static_cast<pb::NoticeAnswer>(5));
    EXPECT_FALSE(decodeRequest(overTheWire(badAnswer), request, error));
    pb::Request badBox;
    // Sets the kind but leaves its box at the protobuf default, which decodeRequest must refuse.
    badBox.mutable_acknowledge_value_box();
    EXPECT_FALSE(decodeRequest(overTheWire(badBox), request, error));
    // A session in a pressure unit the console does not know never reaches its screen.
    pb::ViewEvent badUnit;
    // Only the pressure scale is set, to 6; decodeEvent refuses the whole session event.
    badUnit.mutable_session()->set_pressure_scale(6);
    app::ViewEvent decoded;
    EXPECT_FALSE(decodeEvent(overTheWire(badUnit), decoded, error));

    app::CommandResult result;
    // Both raw refusal values must make decodeReply return false.
    for (int refusal : {0, 6}) {
        pb::Reply reply;
        reply.set_refusal(static_cast<pb::Refusal>(refusal));
        EXPECT_FALSE(decodeReply(overTheWire(reply), result, error)) << refusal;
    }

    app::ViewEvent event;
    // Seven events, each wrong in a single way, and each must be refused; index 0 is left with no
    // kind set.
    std::vector<pb::ViewEvent> badEvents(7);
    // badEvents[0]: no kind at all.
    badEvents[1].mutable_led()->set_led(pb::RUN_LED_RUN); // state unspecified
    badEvents[2].mutable_led_colour()->set_led(static_cast<pb::RunLed>(5));
    badEvents[2].mutable_led_colour()->set_colour(pb::LED_COLOUR_LIME);
    badEvents[3].mutable_button_enabled()->set_button(static_cast<pb::RunButton>(16));
    badEvents[4].mutable_text()->set_field(static_cast<pb::TextField>(8));
    badEvents[5].mutable_box_look()->set_box(pb::VALUE_BOX_PRESSURE);
    badEvents[5].mutable_box_look()->set_look(static_cast<pb::BoxLook>(99));
    badEvents[6].mutable_notice_countdown()->set_notice(pb::NOTICE_UNSPECIFIED);
    for (std::size_t i = 0; i < badEvents.size(); ++i)
        EXPECT_FALSE(decodeEvent(overTheWire(badEvents[i]), event, error)) << i;
}

} // namespace
} // namespace quorvel::remote
