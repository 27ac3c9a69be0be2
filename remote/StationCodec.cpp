/*
 * Translates between the station's commands, replies and view events and their protobuf messages,
 * in both directions. Encoding visits the station variant and fills the matching oneof member.
 * Decoding switches on the oneof case and builds the matching station type. Every enum crosses
 * through a fixed two-way table. Decoding fails, with a text in `error`, on an unset oneof, an
 * enum number missing from its table, an Open listing more than two people, or a session with an
 * unknown pressure unit. `splitForWire` cuts oversized chart-sample events into pieces that stay
 * within `kMaxSamplesPerEvent`.
 */
#include "remote/StationCodec.h"

#include "common/Units.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel::remote {

namespace {

// Merges several lambdas into one callable that carries all their call operators, so `std::visit`
// picks the lambda whose parameter matches the variant's active type. The deduction guide below
// lets it be built from lambdas without naming their types.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// One table per enum, both ways. The wire numbers are written out, not derived from the order of
// our enumerators, so reordering an enum here never changes what goes on the wire; the size
// checks make a new enumerator without a wire number fail to build.
template <class E, class W, std::size_t N> using EnumTable = std::array<std::pair<E, W>, N>;

// True only when the table has exactly one row per enumerator from 0 to `last` and row i holds
// enumerator i. For example, a 4-row table for an enum ending at value 3 passes, while a table
// with two rows swapped or one row missing fails. It therefore requires the enum's values to run
// 0, 1, 2 and so on.
template <class E, class W, std::size_t N>
constexpr bool coversEnum(const EnumTable<E, W, N>& table, E last) {
    if (N != static_cast<std::size_t>(last) + 1)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(table[i].first) != i)
            return false;
    return true;
}

// A value outside the table (never one of ours) goes out as unspecified, which the peer refuses.
template <class E, class W, std::size_t N> W toWire(const EnumTable<E, W, N>& table, E value) {
    // A linear scan over at most 20 rows. Because `coversEnum` has checked that row i holds
    // enumerator i, every enumerator named up to `last` is found.
    for (const auto& [e, w] : table)
        if (e == value)
            return w;
    return static_cast<W>(0);
}

template <class E, class W, std::size_t N>
bool fromWire(const EnumTable<E, W, N>& table, int wire, E& out, const char* what,
              std::string& error) {
    // Compares the raw int read from the message, so a number with no row, such as one sent by a
    // peer whose schema has more values, is refused here instead of being cast to an enumerator.
    // `out` is written only on a match.
    for (const auto& [e, w] : table) {
        if (static_cast<int>(w) == wire) {
            out = e;
            return true;
        }
    }
    error = std::string("unknown ") + what + " " + std::to_string(wire);
    return false;
}

using control::Notice;
// Row order must follow `control::Notice`'s enumerators, which the assert below checks. Only the
// right-hand values decide the wire.
constexpr EnumTable<Notice, pb::Notice, 20> kNotices{{
    {Notice::IOFailure, pb::NOTICE_IO_FAILURE},
    {Notice::Deviation, pb::NOTICE_DEVIATION},
    {Notice::CheckPressure, pb::NOTICE_CHECK_PRESSURE},
    {Notice::PatientRequest, pb::NOTICE_PATIENT_REQUEST},
    {Notice::DoorOpenPressurized, pb::NOTICE_DOOR_OPEN_PRESSURIZED},
    {Notice::DoorOpenUnpressurized, pb::NOTICE_DOOR_OPEN_UNPRESSURIZED},
    {Notice::DCWarning, pb::NOTICE_DC_WARNING},
    {Notice::GasChangeStart, pb::NOTICE_GAS_CHANGE_START},
    {Notice::GasChangeEnd, pb::NOTICE_GAS_CHANGE_END},
    {Notice::AirBreakStartCountdown, pb::NOTICE_AIR_BREAK_START_COUNTDOWN},
    {Notice::AirBreakEndCountdown, pb::NOTICE_AIR_BREAK_END_COUNTDOWN},
    {Notice::DecompressionCountdown, pb::NOTICE_DECOMPRESSION_COUNTDOWN},
    {Notice::OxygenLevel, pb::NOTICE_OXYGEN_LEVEL},
    {Notice::TreatmentEvent, pb::NOTICE_TREATMENT_EVENT},
    {Notice::AbortManualMode, pb::NOTICE_ABORT_MANUAL_MODE},
    {Notice::AbortStopMode, pb::NOTICE_ABORT_STOP_MODE},
    {Notice::StopModeTooLong, pb::NOTICE_STOP_MODE_TOO_LONG},
    {Notice::ManualComplete, pb::NOTICE_MANUAL_COMPLETE},
    {Notice::ValveChanged, pb::NOTICE_VALVE_CHANGED},
    {Notice::OrvikProfileEnd, pb::NOTICE_ORVIK_PROFILE_END},
}};
// The count must equal the value of the named last enumerator plus one, and every row must sit at
// its enumerator's index.
static_assert(coversEnum(kNotices, Notice::OrvikProfileEnd));

using control::NoticeAnswer;
constexpr EnumTable<NoticeAnswer, pb::NoticeAnswer, 4> kAnswers{{
    {NoticeAnswer::Ok, pb::NOTICE_ANSWER_OK},
    {NoticeAnswer::Continue, pb::NOTICE_ANSWER_CONTINUE},
    {NoticeAnswer::EndTreatment, pb::NOTICE_ANSWER_END_TREATMENT},
    {NoticeAnswer::ComputerShutdown, pb::NOTICE_ANSWER_COMPUTER_SHUTDOWN},
}};
static_assert(coversEnum(kAnswers, NoticeAnswer::ComputerShutdown));

using control::ValueBox;
constexpr EnumTable<ValueBox, pb::ValueBox, 2> kBoxes{{
    {ValueBox::Pressure, pb::VALUE_BOX_PRESSURE},
    {ValueBox::Temperature, pb::VALUE_BOX_TEMPERATURE},
}};
static_assert(coversEnum(kBoxes, ValueBox::Temperature));

using app::Refusal;
constexpr EnumTable<Refusal, pb::Refusal, 5> kRefusals{{
    {Refusal::None, pb::REFUSAL_NONE},
    {Refusal::NotLoggedIn, pb::REFUSAL_NOT_LOGGED_IN},
    {Refusal::NoRight, pb::REFUSAL_NO_RIGHT},
    {Refusal::NeedsConfirmation, pb::REFUSAL_NEEDS_CONFIRMATION},
    {Refusal::NotNow, pb::REFUSAL_NOT_NOW},
}};
static_assert(coversEnum(kRefusals, Refusal::NotNow));

using control::RunLed;
constexpr EnumTable<RunLed, pb::RunLed, 4> kLeds{{
    {RunLed::Run, pb::RUN_LED_RUN},
    {RunLed::Hold, pb::RUN_LED_HOLD},
    {RunLed::Abort, pb::RUN_LED_ABORT},
    {RunLed::Complete, pb::RUN_LED_COMPLETE},
}};
static_assert(coversEnum(kLeds, RunLed::Complete));
// A second check ties the lamp table to `app::kRunLedCount`, so the table and that count cannot
// drift apart.
static_assert(kLeds.size() == app::kRunLedCount);

using control::LedState;
constexpr EnumTable<LedState, pb::LedState, 3> kLedStates{{
    {LedState::Off, pb::LED_STATE_OFF},
    {LedState::On, pb::LED_STATE_ON},
    {LedState::Blinking, pb::LED_STATE_BLINKING},
}};
static_assert(coversEnum(kLedStates, LedState::Blinking));

using control::LedColour;
constexpr EnumTable<LedColour, pb::LedColour, 2> kLedColours{{
    {LedColour::Lime, pb::LED_COLOUR_LIME},
    {LedColour::White, pb::LED_COLOUR_WHITE},
}};
static_assert(coversEnum(kLedColours, LedColour::White));

using control::RunButton;
constexpr EnumTable<RunButton, pb::RunButton, 15> kButtons{{
    {RunButton::Open, pb::RUN_BUTTON_OPEN},
    {RunButton::Editor, pb::RUN_BUTTON_EDITOR},
    {RunButton::Run, pb::RUN_BUTTON_RUN},
    {RunButton::Hold, pb::RUN_BUTTON_HOLD},
    {RunButton::Resume, pb::RUN_BUTTON_RESUME},
    {RunButton::EndRx, pb::RUN_BUTTON_END_RX},
    {RunButton::AutoManual, pb::RUN_BUTTON_AUTO_MANUAL},
    {RunButton::IncPres, pb::RUN_BUTTON_INC_PRES},
    {RunButton::DecPres, pb::RUN_BUTTON_DEC_PRES},
    {RunButton::IncTime, pb::RUN_BUTTON_INC_TIME},
    {RunButton::DecTime, pb::RUN_BUTTON_DEC_TIME},
    {RunButton::FlowRate, pb::RUN_BUTTON_FLOW_RATE},
    {RunButton::AverageRate, pb::RUN_BUTTON_AVERAGE_RATE},
    {RunButton::AddNote, pb::RUN_BUTTON_ADD_NOTE},
    {RunButton::MainMenu, pb::RUN_BUTTON_MAIN_MENU},
}};
static_assert(coversEnum(kButtons, RunButton::MainMenu));
// As with the lamps, the button table must also match `app::kRunButtonCount`.
static_assert(kButtons.size() == app::kRunButtonCount);

using app::view::TextField;
constexpr EnumTable<TextField, pb::TextField, 7> kTextFields{{
    {TextField::SegmentCaption, pb::TEXT_FIELD_SEGMENT_CAPTION},
    {TextField::Setpoint, pb::TEXT_FIELD_SETPOINT},
    {TextField::ElapsedClock, pb::TEXT_FIELD_ELAPSED_CLOCK},
    {TextField::SegmentClock, pb::TEXT_FIELD_SEGMENT_CLOCK},
    {TextField::ChamberPressure, pb::TEXT_FIELD_CHAMBER_PRESSURE},
    {TextField::Temperature, pb::TEXT_FIELD_TEMPERATURE},
    {TextField::Oxygen, pb::TEXT_FIELD_OXYGEN},
}};
static_assert(coversEnum(kTextFields, TextField::Oxygen));

constexpr EnumTable<control::BoxLook, pb::BoxLook, 5> kBoxLooks{{
    {control::BoxLook::Black, pb::BOX_LOOK_BLACK},
    {control::BoxLook::Red, pb::BOX_LOOK_RED},
    {control::BoxLook::Fuchsia, pb::BOX_LOOK_FUCHSIA},
    {control::BoxLook::BlinkRed, pb::BOX_LOOK_BLINK_RED},
    {control::BoxLook::BlinkFuchsia, pb::BOX_LOOK_BLINK_FUCHSIA},
}};
static_assert(coversEnum(kBoxLooks, control::BoxLook::BlinkFuchsia));

void putXY(const control::ChartXY& xy, pb::ChartXY& out) {
    out.set_days(xy.days);
    out.set_pressure(xy.pressure);
}

// Reserves once, then appends one message per point, keeping the vector's order.
void putPoints(const std::vector<control::ChartXY>& points,
               google::protobuf::RepeatedPtrField<pb::ChartXY>& out) {
    out.Reserve(static_cast<int>(points.size()));
    for (const control::ChartXY& p : points)
        putXY(p, *out.Add());
}

// Copies each point back in wire order. An empty repeated field gives an empty vector.
std::vector<control::ChartXY> getPoints(const google::protobuf::RepeatedPtrField<pb::ChartXY>& in) {
    std::vector<control::ChartXY> out;
    out.reserve(static_cast<std::size_t>(in.size()));
    for (const pb::ChartXY& p : in)
        out.push_back({p.days(), p.pressure()});
    return out;
}

void putAxis(const control::AxisRange& axis, pb::AxisRange& out) {
    out.set_min(axis.min);
    out.set_max(axis.max);
}

// An axis absent from the message reads as protobuf's default instance, so both ends come back as
// the fields' defaults.
control::AxisRange getAxis(const pb::AxisRange& in) {
    return {in.min(), in.max()};
}

} // namespace

// Clears `out` first so nothing from an earlier request survives. It then sets the id and user and
// fills the single oneof member that matches the command's alternative. Commands without data
// still create their empty member so that the case is set.
void encodeRequest(const app::StationRequest& request, std::uint64_t requestId, pb::Request& out) {
    namespace c = app::command;
    out.Clear();
    out.set_request_id(requestId);
    out.set_user_id(request.userId);
    // `Overloaded` must hold a lambda for every alternative of the command variant, otherwise
    // `std::visit` does not compile. A new command type therefore forces an entry here.
    std::visit(
        Overloaded{
            [&out](const c::Open& x) {
                auto* open = out.mutable_open();
                // An Open without answers still sets the `open` member. `decodeRequest` turns a
                // missing answers message back into an empty optional.
                if (!x.answers)
                    return;
                const c::OpenAnswers& a = *x.answers;
                auto* m = open->mutable_answers();
                m->set_profile_no(a.profile.profileNo);
                m->set_profile_name(a.profile.name);
                // The number of chamber entries is not limited here; `decodeRequest` refuses more
                // than two.
                for (const people::ChamberEntry& e : a.chamber) {
                    auto* entry = m->add_chamber();
                    entry->set_identifier(e.identifier);
                    entry->set_trainee_number(e.traineeNumber);
                }
                m->set_note(a.note.text);
                m->set_note_predefined(a.note.predefinedActive);
                m->set_check_list(a.checkList);
                m->set_primary_gas_oxygen(a.options.primaryGasOxygen);
                m->set_mask_method(a.options.maskMethod);
            },
            [&out](const c::Run&) { out.mutable_run(); },
            [&out](const c::MainMenu&) { out.mutable_main_menu(); },
            [&out](const c::Hold&) { out.mutable_hold(); },
            [&out](const c::Resume&) { out.mutable_resume(); },
            [&out](const c::EndRx& x) { out.mutable_end_rx()->set_confirmed(x.confirmed); },
            [&out](const c::Manual& x) { out.mutable_manual()->set_confirmed(x.confirmed); },
            [&out](const c::Automatic&) { out.mutable_automatic(); },
            [&out](const c::IncreasePressure&) { out.mutable_increase_pressure(); },
            [&out](const c::DecreasePressure&) { out.mutable_decrease_pressure(); },
            [&out](const c::IncreaseTime&) { out.mutable_increase_time(); },
            [&out](const c::DecreaseTime&) { out.mutable_decrease_time(); },
            [&out](const c::SetFlowRate& x) { out.mutable_set_flow_rate()->set_lpm(x.lpm); },
            [&out](const c::SetPressureRate& x) {
                out.mutable_set_pressure_rate()->set_rate_per_minute(x.ratePerMinute);
            },
            [&out](const c::AddNote& x) {
                out.mutable_add_note()->set_time(x.time);
                out.mutable_add_note()->set_text(x.text);
            },
            [&out](const c::ToggleDoorOverride&) { out.mutable_toggle_door_override(); },
            [&out](const c::AnswerNotice& x) {
                out.mutable_answer_notice()->set_notice(toWire(kNotices, x.notice));
                out.mutable_answer_notice()->set_answer(toWire(kAnswers, x.answer));
            },
            [&out](const c::AcknowledgeValueBox& x) {
                out.mutable_acknowledge_value_box()->set_box(toWire(kBoxes, x.box));
            },
            [&out](const c::AcknowledgePowerReturn&) { out.mutable_acknowledge_power_return(); },
            [&out](const c::ConfirmDepressurised&) { out.mutable_confirm_depressurised(); },
            [&out](const c::LogIn&) { out.mutable_log_in(); },
            [&out](const c::BeginService&) { out.mutable_begin_service(); },
            [&out](const c::EndAcquisition&) { out.mutable_end_acquisition(); },
            [&out](const c::ToggleSimulatedInput& x) {
                out.mutable_toggle_simulated_input()->set_index(x.index);
            },
        },
        request.command);
}

// Sets `userId` before looking at the command, so a request that then fails still leaves `out`
// with the new user and its old command. Only a true return means `out.command` was set. The
// request id is not read here. The only failures are an unset command, an Open with more than two
// people, and an unknown notice, answer or value box.
bool decodeRequest(const pb::Request& in, app::StationRequest& out, std::string& error) {
    namespace c = app::command;
    out.userId = in.user_id();
    switch (in.command_case()) {
    case pb::Request::kOpen: {
        c::Open open;
        // Without an answers message, the Open goes through with `answers` left empty.
        if (in.open().has_answers()) {
            const auto& m = in.open().answers();
            // At most the patient and an attendant; the station refuses an empty list.
            if (m.chamber_size() > 2) {
                error = "an Open with more than two people in the chamber";
                return false;
            }
            c::OpenAnswers a;
            // These brace initialisers fill the station structs in member order, so the field
            // order here has to follow those structs' declarations.
            a.profile = {m.profile_no(), m.profile_name()};
            for (const auto& e : m.chamber())
                a.chamber.push_back({e.identifier(), e.trainee_number()});
            a.note = {m.note(), m.note_predefined()};
            a.checkList = m.check_list();
            a.options = {m.primary_gas_oxygen(), m.mask_method()};
            open.answers = std::move(a);
        }
        out.command = std::move(open);
        return true;
    }
    case pb::Request::kRun:
        out.command = c::Run{};
        return true;
    case pb::Request::kMainMenu:
        out.command = c::MainMenu{};
        return true;
    case pb::Request::kHold:
        out.command = c::Hold{};
        return true;
    case pb::Request::kResume:
        out.command = c::Resume{};
        return true;
    case pb::Request::kEndRx:
        out.command = c::EndRx{in.end_rx().confirmed()};
        return true;
    case pb::Request::kManual:
        out.command = c::Manual{in.manual().confirmed()};
        return true;
    case pb::Request::kAutomatic:
        out.command = c::Automatic{};
        return true;
    case pb::Request::kIncreasePressure:
        out.command = c::IncreasePressure{};
        return true;
    case pb::Request::kDecreasePressure:
        out.command = c::DecreasePressure{};
        return true;
    case pb::Request::kIncreaseTime:
        out.command = c::IncreaseTime{};
        return true;
    case pb::Request::kDecreaseTime:
        out.command = c::DecreaseTime{};
        return true;
    case pb::Request::kSetFlowRate:
        out.command = c::SetFlowRate{in.set_flow_rate().lpm()};
        return true;
    case pb::Request::kSetPressureRate:
        out.command = c::SetPressureRate{in.set_pressure_rate().rate_per_minute()};
        return true;
    case pb::Request::kAddNote:
        out.command = c::AddNote{in.add_note().time(), in.add_note().text()};
        return true;
    case pb::Request::kToggleDoorOverride:
        out.command = c::ToggleDoorOverride{};
        return true;
    case pb::Request::kAnswerNotice: {
        c::AnswerNotice x;
        // The `||` stops at the first failure, so `error` names only the first unknown value.
        // `out.command` is assigned only when both values are known.
        if (!fromWire(kNotices, in.answer_notice().notice(), x.notice, "notice", error) ||
            !fromWire(kAnswers, in.answer_notice().answer(), x.answer, "answer", error))
            return false;
        out.command = x;
        return true;
    }
    case pb::Request::kAcknowledgeValueBox: {
        c::AcknowledgeValueBox x;
        if (!fromWire(kBoxes, in.acknowledge_value_box().box(), x.box, "value box", error))
            return false;
        out.command = x;
        return true;
    }
    case pb::Request::kConfirmDepressurised:
        out.command = c::ConfirmDepressurised{};
        return true;
    case pb::Request::kLogIn:
        out.command = c::LogIn{};
        return true;
    case pb::Request::kBeginService:
        out.command = c::BeginService{};
        return true;
    case pb::Request::kAcknowledgePowerReturn:
        out.command = c::AcknowledgePowerReturn{};
        return true;
    case pb::Request::kEndAcquisition:
        out.command = c::EndAcquisition{};
        return true;
    case pb::Request::kToggleSimulatedInput:
        out.command = c::ToggleSimulatedInput{in.toggle_simulated_input().index()};
        return true;
    // Falls to the error below, as does any case value the switch does not list. A command field
    // this build's schema does not know is kept by protobuf as an unknown field, so its case reads
    // as not set.
    case pb::Request::COMMAND_NOT_SET:
        break;
    }
    error = "request without a command";
    return false;
}

// Clears first so that no title or text from a previous reply is carried over. The id ties the
// reply to the request it answers.
void encodeReply(const app::CommandResult& result, std::uint64_t requestId, pb::Reply& out) {
    out.Clear();
    out.set_request_id(requestId);
    out.set_refusal(toWire(kRefusals, result.refusal));
    out.set_title(result.title);
    out.set_text(result.text);
}

// The refusal is checked before `out` is touched, so a failed decode leaves `out` unchanged. The
// request id is not read here.
bool decodeReply(const pb::Reply& in, app::CommandResult& out, std::string& error) {
    if (!fromWire(kRefusals, in.refusal(), out.refusal, "refusal", error))
        return false;
    out.title = in.title();
    out.text = in.text();
    return true;
}

// Same shape as `encodeRequest`: clear, then visit, with one lambda per event type. A new event
// alternative without a lambda fails to compile.
void encodeEvent(const app::ViewEvent& event, pb::ViewEvent& out) {
    namespace v = app::view;
    out.Clear();
    std::visit(
        Overloaded{
            [&out](const v::Led& e) {
                auto* m = out.mutable_led();
                m->set_led(toWire(kLeds, e.led));
                m->set_state(toWire(kLedStates, e.state));
            },
            [&out](const v::LedColour& e) {
                auto* m = out.mutable_led_colour();
                m->set_led(toWire(kLeds, e.led));
                m->set_colour(toWire(kLedColours, e.colour));
            },
            [&out](const v::ButtonEnabled& e) {
                auto* m = out.mutable_button_enabled();
                m->set_button(toWire(kButtons, e.button));
                m->set_enabled(e.enabled);
            },
            [&out](const v::ButtonVisible& e) {
                auto* m = out.mutable_button_visible();
                m->set_button(toWire(kButtons, e.button));
                m->set_visible(e.visible);
            },
            [&out](const v::ButtonCaption& e) {
                auto* m = out.mutable_button_caption();
                m->set_button(toWire(kButtons, e.button));
                m->set_caption(e.caption);
            },
            [&out](const v::ButtonDown& e) {
                auto* m = out.mutable_button_down();
                m->set_button(toWire(kButtons, e.button));
                m->set_down(e.down);
            },
            [&out](const v::SessionActionsEnabled& e) {
                out.mutable_session_actions_enabled()->set_enabled(e.enabled);
            },
            [&out](const v::Busy& e) { out.mutable_busy()->set_busy(e.busy); },
            [&out](const v::Text& e) {
                auto* m = out.mutable_text();
                m->set_field(toWire(kTextFields, e.field));
                m->set_text(e.text);
            },
            [&out](const v::InputLeds& e) {
                auto* m = out.mutable_input_leds();
                m->set_door_open(e.doorOpen);
                m->set_end_rx(e.endRx);
                m->set_patient_request(e.patientRequest);
                m->set_dc_ok(e.dcOk);
            },
            [&out](const v::BoxLook& e) {
                auto* m = out.mutable_box_look();
                m->set_box(toWire(kBoxes, e.box));
                m->set_look(toWire(kBoxLooks, e.look));
            },
            [&out](const v::HandCursor& e) {
                auto* m = out.mutable_hand_cursor();
                m->set_box(toWire(kBoxes, e.box));
                m->set_on(e.on);
            },
            [&out](const v::AlarmSound& e) { out.mutable_alarm_sound()->set_volume(e.volume); },
            [&out](const v::NoticeShown& e) {
                auto* m = out.mutable_notice_shown();
                m->set_notice(toWire(kNotices, e.notice));
                m->set_text(e.text);
            },
            [&out](const v::NoticeHidden& e) {
                out.mutable_notice_hidden()->set_notice(toWire(kNotices, e.notice));
            },
            [&out](const v::NoticeText& e) {
                auto* m = out.mutable_notice_text();
                m->set_notice(toWire(kNotices, e.notice));
                m->set_text(e.text);
            },
            [&out](const v::NoticeCountdown& e) {
                auto* m = out.mutable_notice_countdown();
                m->set_notice(toWire(kNotices, e.notice));
                m->set_seconds(e.seconds);
            },
            [&out](const v::Message& e) {
                auto* m = out.mutable_message();
                m->set_error(e.error);
                m->set_title(e.title);
                m->set_text(e.text);
            },
            [&out](const v::ChartPlan& e) {
                auto* m = out.mutable_chart_plan();
                putPoints(e.profile, *m->mutable_profile());
                putPoints(e.marks, *m->mutable_marks());
                putPoints(e.powerBars, *m->mutable_power_bars());
                putAxis(e.pressureAxis, *m->mutable_pressure_axis());
                putAxis(e.timeAxis, *m->mutable_time_axis());
                m->set_sample_interval_seconds(e.sampleIntervalSeconds);
            },
            [&out](const v::ChartSamples& e) {
                auto* m = out.mutable_chart_samples();
                // Each sample carries its chart point and its oxygen reading. The count per event
                // is whatever the caller passes, and `splitForWire` is what keeps it within
                // `kMaxSamplesPerEvent`.
                m->mutable_samples()->Reserve(static_cast<int>(e.samples.size()));
                for (const app::ChartSample& s : e.samples) {
                    auto* p = m->add_samples();
                    p->set_days(s.at.days);
                    p->set_pressure(s.at.pressure);
                    p->set_oxygen(s.oxygen);
                }
                putAxis(e.pressureAxis, *m->mutable_pressure_axis());
                putAxis(e.timeAxis, *m->mutable_time_axis());
            },
            [&out](const v::ChartCleared&) { out.mutable_chart_cleared(); },
            [&out](const v::Session& e) {
                const app::SessionView& x = e.session;
                auto* m = out.mutable_session();
                m->set_open(x.open);
                m->set_title(x.title);
                m->set_patient(x.patient);
                m->set_pressure_scale(x.pressureScale);
                m->set_temperature_scale(x.temperatureScale);
                m->set_pressure_min_eu(x.pressureMinEU);
                m->set_pressure_max_eu(x.pressureMaxEU);
                m->set_flow_rate(x.flowRate);
                m->set_flow_lowest(x.flowLowest);
                m->set_segment_rate(x.segmentRate);
                m->set_rate_lowest(x.rateLowest);
                m->set_rate_highest(x.rateHighest);
                m->set_rate_step(x.rateStep);
                m->set_user(x.user);
                m->set_restored(x.restored);
                m->set_note_time(x.noteTime);
                m->set_power_return_notice(x.powerReturnNotice);
                m->set_run_number(x.runNumber);
                m->set_check_list_filled(x.checkListFilled);
            },
        },
        event);
}

// Each case builds a local event and assigns it to `out` only after every enum in it has passed
// its table. A failed decode therefore leaves `out` as it was. Cases with no enums always succeed.
bool decodeEvent(const pb::ViewEvent& in, app::ViewEvent& out, std::string& error) {
    namespace v = app::view;
    switch (in.kind_case()) {
    case pb::ViewEvent::kLed: {
        v::Led e{};
        if (!fromWire(kLeds, in.led().led(), e.led, "lamp", error) ||
            !fromWire(kLedStates, in.led().state(), e.state, "lamp state", error))
            return false;
        out = e;
        return true;
    }
    case pb::ViewEvent::kLedColour: {
        v::LedColour e{};
        if (!fromWire(kLeds, in.led_colour().led(), e.led, "lamp", error) ||
            !fromWire(kLedColours, in.led_colour().colour(), e.colour, "lamp colour", error))
            return false;
        out = e;
        return true;
    }
    case pb::ViewEvent::kButtonEnabled: {
        v::ButtonEnabled e{};
        if (!fromWire(kButtons, in.button_enabled().button(), e.button, "button", error))
            return false;
        e.enabled = in.button_enabled().enabled();
        out = e;
        return true;
    }
    case pb::ViewEvent::kButtonVisible: {
        v::ButtonVisible e{};
        if (!fromWire(kButtons, in.button_visible().button(), e.button, "button", error))
            return false;
        e.visible = in.button_visible().visible();
        out = e;
        return true;
    }
    case pb::ViewEvent::kButtonCaption: {
        v::ButtonCaption e{};
        if (!fromWire(kButtons, in.button_caption().button(), e.button, "button", error))
            return false;
        e.caption = in.button_caption().caption();
        out = std::move(e);
        return true;
    }
    case pb::ViewEvent::kButtonDown: {
        v::ButtonDown e{};
        if (!fromWire(kButtons, in.button_down().button(), e.button, "button", error))
            return false;
        e.down = in.button_down().down();
        out = e;
        return true;
    }
    case pb::ViewEvent::kSessionActionsEnabled:
        out = v::SessionActionsEnabled{in.session_actions_enabled().enabled()};
        return true;
    case pb::ViewEvent::kBusy:
        out = v::Busy{in.busy().busy()};
        return true;
    case pb::ViewEvent::kText: {
        v::Text e{};
        if (!fromWire(kTextFields, in.text().field(), e.field, "text field", error))
            return false;
        e.text = in.text().text();
        out = std::move(e);
        return true;
    }
    case pb::ViewEvent::kInputLeds: {
        const auto& m = in.input_leds();
        out = v::InputLeds{m.door_open(), m.end_rx(), m.patient_request(), m.dc_ok()};
        return true;
    }
    case pb::ViewEvent::kBoxLook: {
        v::BoxLook e{};
        if (!fromWire(kBoxes, in.box_look().box(), e.box, "value box", error) ||
            !fromWire(kBoxLooks, in.box_look().look(), e.look, "box look", error))
            return false;
        out = e;
        return true;
    }
    case pb::ViewEvent::kHandCursor: {
        v::HandCursor e{};
        if (!fromWire(kBoxes, in.hand_cursor().box(), e.box, "value box", error))
            return false;
        e.on = in.hand_cursor().on();
        out = e;
        return true;
    }
    case pb::ViewEvent::kAlarmSound:
        out = v::AlarmSound{in.alarm_sound().volume()};
        return true;
    case pb::ViewEvent::kNoticeShown: {
        v::NoticeShown e{};
        if (!fromWire(kNotices, in.notice_shown().notice(), e.notice, "notice", error))
            return false;
        e.text = in.notice_shown().text();
        out = std::move(e);
        return true;
    }
    case pb::ViewEvent::kNoticeHidden: {
        v::NoticeHidden e{};
        if (!fromWire(kNotices, in.notice_hidden().notice(), e.notice, "notice", error))
            return false;
        out = e;
        return true;
    }
    case pb::ViewEvent::kNoticeText: {
        v::NoticeText e{};
        if (!fromWire(kNotices, in.notice_text().notice(), e.notice, "notice", error))
            return false;
        e.text = in.notice_text().text();
        out = std::move(e);
        return true;
    }
    case pb::ViewEvent::kNoticeCountdown: {
        v::NoticeCountdown e{};
        if (!fromWire(kNotices, in.notice_countdown().notice(), e.notice, "notice", error))
            return false;
        e.seconds = in.notice_countdown().seconds();
        out = e;
        return true;
    }
    case pb::ViewEvent::kMessage: {
        const auto& m = in.message();
        out = v::Message{m.error(), m.title(), m.text()};
        return true;
    }
    case pb::ViewEvent::kChartPlan: {
        const auto& m = in.chart_plan();
        // Positional: the six values must follow `v::ChartPlan`'s member order, which is profile,
        // marks, power bars, pressure axis, time axis, then sample interval.
        out = v::ChartPlan{getPoints(m.profile()),    getPoints(m.marks()),
                           getPoints(m.power_bars()), getAxis(m.pressure_axis()),
                           getAxis(m.time_axis()),    m.sample_interval_seconds()};
        return true;
    }
    case pb::ViewEvent::kChartSamples: {
        const auto& m = in.chart_samples();
        // Starts with an empty sample list and fills it after one reserve, so a large event is
        // built without regrowing.
        v::ChartSamples e{{}, getAxis(m.pressure_axis()), getAxis(m.time_axis())};
        e.samples.reserve(static_cast<std::size_t>(m.samples_size()));
        for (const pb::ChartSample& s : m.samples())
            e.samples.push_back({{s.days(), s.pressure()}, s.oxygen()});
        out = std::move(e);
        return true;
    }
    case pb::ViewEvent::kChartCleared:
        out = v::ChartCleared{};
        return true;
    case pb::ViewEvent::kSession: {
        const auto& m = in.session();
        app::SessionView x;
        x.open = m.open();
        x.title = m.title();
        x.patient = m.patient();
        x.pressureScale = m.pressure_scale();
        // Only the pressure unit is range-checked. The valid values run from 0 to
        // `kPressureUnitCount` minus one, and anything else, including a negative value, is
        // refused. The temperature scale and the other numbers are copied as sent.
        if (x.pressureScale < 0 || x.pressureScale >= kPressureUnitCount) {
            error = "session with an unknown pressure unit";
            return false;
        }
        x.temperatureScale = m.temperature_scale();
        x.pressureMinEU = m.pressure_min_eu();
        x.pressureMaxEU = m.pressure_max_eu();
        x.flowRate = m.flow_rate();
        x.flowLowest = m.flow_lowest();
        x.segmentRate = m.segment_rate();
        x.rateLowest = m.rate_lowest();
        x.rateHighest = m.rate_highest();
        x.rateStep = m.rate_step();
        x.user = m.user();
        x.restored = m.restored();
        x.noteTime = m.note_time();
        x.powerReturnNotice = m.power_return_notice();
        x.runNumber = m.run_number();
        x.checkListFilled = m.check_list_filled();
        out = v::Session{std::move(x)};
        return true;
    }
    // Falls to the error below, together with any case the switch does not list.
    case pb::ViewEvent::KIND_NOT_SET:
        break;
    }
    error = "view event without a kind";
    return false;
}

// Only a chart-sample event holding more than `kMaxSamplesPerEvent` samples is split. Any other
// event, and a sample event at or under the limit (including an empty one), comes back as a
// one-element vector holding a copy. The pieces keep the samples in order, and each repeats both
// axes. For example, with a limit of 100, 250 samples give pieces of 100, 100 and 50.
std::vector<app::ViewEvent> splitForWire(const app::ViewEvent& event) {
    const auto* samples = std::get_if<app::view::ChartSamples>(&event);
    if (!samples || samples->samples.size() <= kMaxSamplesPerEvent)
        return {event};
    std::vector<app::ViewEvent> out;
    for (std::size_t at = 0; at < samples->samples.size(); at += kMaxSamplesPerEvent) {
        // `min` keeps the last piece from running past the end when the count is not a multiple of
        // the limit.
        const std::size_t end = std::min(at + kMaxSamplesPerEvent, samples->samples.size());
        app::view::ChartSamples part{{samples->samples.begin() + static_cast<std::ptrdiff_t>(at),
                                      samples->samples.begin() + static_cast<std::ptrdiff_t>(end)},
                                     samples->pressureAxis,
                                     samples->timeAxis};
        out.emplace_back(std::move(part));
    }
    return out;
}

} // namespace quorvel::remote
