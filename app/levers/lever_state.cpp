/*
 * Renders a LeverState as pairs of field name and value text. The fields are listed by hand, so
 * one added to the struct does not appear until it gets a line here, at its place in the
 * declaration order. The comparison of two records needs no such care, as it is defaulted.
 */
#include "app/levers/lever_state.h"

#include <charconv>
#include <string_view>

namespace levrix {

// Six significant digits lose detail: 1234567 gives "1.23457e+06", and 1.0000001 gives "1", so
// records that compare unequal can show the same text. The longest results are under 20
// characters, so the buffer cannot run out and r.ec needs no test. to_chars writes no terminating
// zero, hence the end taken from r.ptr.
std::string formatDouble(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::vector<std::pair<std::string, std::string>> leverStateFields(const LeverState& s) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto i = [&](std::string_view name, std::int32_t v) {
        out.emplace_back(std::string(name), std::to_string(v));
    };
    const auto d = [&](std::string_view name, double v) {
        out.emplace_back(std::string(name), formatDouble(v));
    };
    const auto b = [&](std::string_view name, bool v) {
        out.emplace_back(std::string(name), v ? "1" : "0");
    };
    i("indBrakePos", s.indBrakePos);
    i("autoBrakePos", s.autoBrakePos);
    i("throttlePos", s.throttlePos);
    i("reverserPos", s.reverserPos);
    i("subwaySpeed", s.subwaySpeed);
    i("indBrakeMin", s.indBrakeMin);
    i("indBrakeMax", s.indBrakeMax);
    i("autoBrakeMin", s.autoBrakeMin);
    i("autoBrakeMax", s.autoBrakeMax);
    i("throttleMin", s.throttleMin);
    i("throttleMax", s.throttleMax);
    i("reverserMin", s.reverserMin);
    i("reverserMax", s.reverserMax);
    i("bailOffMin", s.bailOffMin);
    i("bailOffMax", s.bailOffMax);
    // The factors have to go through d: i would convert them to whole numbers without an error and
    // show 2.5 as "2".
    d("brakeFactor", s.brakeFactor);
    d("throttleFactor", s.throttleFactor);
    d("reverserFactor", s.reverserFactor);
    d("locoBrakeFactor", s.locoBrakeFactor);
    i("indTarget", s.indTarget);
    i("indSent", s.indSent);
    i("autoTarget", s.autoTarget);
    i("autoSent", s.autoSent);
    i("throttleTarget", s.throttleTarget);
    i("throttleSent", s.throttleSent);
    i("cutoffTarget", s.cutoffTarget);
    i("cutoffSent", s.cutoffSent);
    i("reverserSent", s.reverserSent);
    i("subwaySpeedSent", s.subwaySpeedSent);
    i("deadZoneHold", s.deadZoneHold);
    b("throttleIdle", s.throttleIdle);
    b("trainBrakeIdle", s.trainBrakeIdle);
    b("locoBrakeIdle", s.locoBrakeIdle);
    b("cutoffIdle", s.cutoffIdle);
    return out;
}

}  // namespace levrix
