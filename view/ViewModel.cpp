/*
 * Turns a station view into the JSON strings the browser view reads: the live state with LEDs,
 * inputs and notices, and the chart with plan, marks and measured samples. Numbers are written
 * with up to six significant digits, non-finite ones as null, and chart times are converted from
 * days to seconds. JsonString escapes every string it writes, including the characters a page
 * could read as markup.
 */
#include "view/ViewModel.h"

#include "common/Units.h"
#include "control/NoticeTexts.h"
#include "view/PageTexts.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace quorvel::view {

namespace {

constexpr double kSecondsPerDay = 86400.0;

std::string number(double v) {
    // NaN and infinities have no JSON number form, so they become null.
    if (!std::isfinite(v))
        return "null";
    std::array<char, 32> buffer{};
    // %.6g keeps six significant digits: 1013.25 stays 1013.25 and 0.0000123 becomes 1.23e-05, a
    // form JSON also accepts.
    std::snprintf(buffer.data(), buffer.size(), "%.6g", v);
    return buffer.data();
}

const char* ledStateName(control::LedState s) {
    switch (s) {
    case control::LedState::On:
        return "on";
    case control::LedState::Blinking:
        return "blinking";
    case control::LedState::Off:
        break;
    }
    // Off, and any value the switch does not name, lands here as off.
    return "off";
}

bool lit(const app::StationView& v, control::RunLed led) {
    // at throws when the LED's index is outside the array.
    return v.leds.at(static_cast<std::size_t>(led)) != control::LedState::Off;
}

void appendPoints(std::string& out, const std::vector<control::ChartXY>& points) {
    out += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i)
            out += ',';
        // A point at 0.5 days and pressure 2.4 becomes [43200,2.4].
        out +=
            '[' + number(points[i].days * kSecondsPerDay) + ',' + number(points[i].pressure) + ']';
    }
    out += ']';
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // The unsigned copy lets bytes above 0x7f, such as UTF-8 sequences, pass through
        // unescaped; as a plain char they could be negative and test below 0x20.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Control characters and the characters a page could read as markup are escaped,
            // so the JSON is safe wherever it ends up.
            if (u < 0x20 || c == '<' || c == '>' || c == '&') {
                std::array<char, 8> buffer{};
                std::snprintf(buffer.data(), buffer.size(), "\\u%04x", u);
                out += buffer.data();
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string RunStateName(const app::StationView& view) {
    // Checked in this order, so Abort wins over Complete, Complete over Hold and Hold over Run
    // when several LEDs are lit; with none lit, whether a treatment is open decides.
    if (lit(view, control::RunLed::Abort))
        return "Aborted";
    if (lit(view, control::RunLed::Complete))
        return "Complete";
    if (lit(view, control::RunLed::Hold))
        return "Hold";
    if (lit(view, control::RunLed::Run))
        return "Running";
    return view.session.open ? "Open" : "Idle";
}

std::string StateJson(const app::StationView& view, const StateInfo& info) {
    static constexpr std::array<const char*, app::kRunLedCount> kLedNames = {"Run", "Hold", "Abort",
                                                                             "Complete"};
    std::string out = "{";
    out += "\"chamber\":" + JsonString(info.chamber);
    out += ",\"connected\":" + std::string(info.connected ? "true" : "false");
    // While disconnected the state reads Unknown, though the other fields still carry the last
    // received view.
    out += ",\"state\":" + JsonString(info.connected ? RunStateName(view) : "Unknown");
    out += ",\"open\":" + std::string(view.session.open ? "true" : "false");
    out += ",\"title\":" + JsonString(view.session.open ? view.session.title : "");
    // The patient's name appears only in the with-patient rendering, and only while a treatment is
    // open.
    if (info.withPatient && view.session.open)
        out += ",\"patient\":" + JsonString(view.session.patient);
    const std::optional<PressureScale> unit = PressureScaleFromStored(view.session.pressureScale);
    // The label is empty when no treatment is open or the stored scale maps to no PressureScale.
    out += ",\"unit\":" + JsonString(view.session.open && unit ? pressureUnit(*unit).label : "");
    out += ",\"temperatureUnit\":" +
           JsonString(view.session.temperatureScale == 1 ? "\u00b0C" : "\u00b0F");
    out += ",\"segment\":" + JsonString(view.segmentCaption);
    out += ",\"setpoint\":" + JsonString(view.setpointText);
    out += ",\"pressure\":" + JsonString(view.chamberPressureText);
    out += ",\"elapsed\":" + JsonString(view.elapsedClock);
    out += ",\"segmentClock\":" + JsonString(view.segmentClock);
    out += ",\"temperature\":" + JsonString(info.temperatureInput ? view.temperatureText : "");
    out += ",\"oxygen\":" + JsonString(info.oxygenInput ? view.oxygenText : "");
    out += ",\"temperatureInput\":" + std::string(info.temperatureInput ? "true" : "false");
    out += ",\"oxygenInput\":" + std::string(info.oxygenInput ? "true" : "false");
    // alarmSound is true for any volume of zero or more.
    out += ",\"alarmSound\":" + std::string(view.alarmVolume >= 0 ? "true" : "false");
    out += ",\"leds\":[";
    // The names are matched to view.leds and view.ledColours by position, in the order Run, Hold,
    // Abort, Complete.
    for (std::size_t i = 0; i < kLedNames.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"name\":" + JsonString(kLedNames.at(i)) +
               ",\"state\":" + JsonString(ledStateName(view.leds.at(i))) + ",\"white\":" +
               (view.ledColours.at(i) == control::LedColour::White ? "true" : "false") + '}';
    }
    out += "],\"inputs\":{\"doorOpen\":" + std::string(view.doorOpen ? "true" : "false") +
           ",\"endRx\":" + (view.endRx ? "true" : "false") +
           ",\"patientRequest\":" + (view.patientRequest ? "true" : "false") +
           ",\"dcOk\":" + (view.dcOk ? "true" : "false") + '}';
    out += ",\"notices\":[";
    for (std::size_t i = 0; i < view.notices.size(); ++i) {
        const app::NoticeView& n = view.notices[i];
        if (i)
            out += ',';
        // The dialog's caption and lines as the console shows them (in English).
        const auto tr = [&](const std::string& t) {
            return info.texts ? info.texts->translate(t) : t;
        };
        std::string lines;
        for (const std::string& line : control::noticeLines(n.notice, n.text, n.countdown)) {
            // Empty lines are dropped and the rest are joined with single spaces into one text.
            if (!line.empty())
                lines += (lines.empty() ? "" : " ") + tr(line);
        }
        // kind is the notice enum's integer value.
        out += "{\"kind\":" + std::to_string(static_cast<int>(n.notice)) +
               ",\"caption\":" + JsonString(tr(control::noticeText(n.notice).caption)) +
               ",\"text\":" + JsonString(lines) + ",\"countdown\":" + std::to_string(n.countdown) +
               '}';
    }
    out += "]}";
    return out;
}

std::string ChartJson(const app::ChartView& chart, std::size_t fromSample,
                      std::uint64_t generation) {
    std::string out = "{\"generation\":" + std::to_string(generation);
    out += ",\"from\":" + std::to_string(fromSample);
    // Plan and marks go only with a full chart; an increment starting past sample 0 carries just
    // the axes and the new samples.
    if (fromSample == 0) {
        out += ",\"plan\":";
        appendPoints(out, chart.profile);
        out += ",\"marks\":";
        appendPoints(out, chart.marks);
    }
    out += ",\"pressureAxis\":[" + number(chart.pressureAxis.min) + ',' +
           number(chart.pressureAxis.max) + ']';
    out += ",\"timeAxis\":[" + number(chart.timeAxis.min * kSecondsPerDay) + ',' +
           number(chart.timeAxis.max * kSecondsPerDay) + ']';
    // Each sample: seconds, pressure, 1 on oxygen or 0 on air.
    out += ",\"samples\":[";
    // A fromSample at or past the sample count gives an empty samples array.
    for (std::size_t i = fromSample; i < chart.measured.size(); ++i) {
        const app::ChartSample& s = chart.measured[i];
        if (i != fromSample)
            out += ',';
        out += '[' + number(s.at.days * kSecondsPerDay) + ',' + number(s.at.pressure) + ',' +
               (s.oxygen ? '1' : '0') + ']';
    }
    out += "]}";
    return out;
}

} // namespace quorvel::view
