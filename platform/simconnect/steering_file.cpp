#include "platform/simconnect/steering_file.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

namespace ovd::standin {

namespace {

struct Verb {
    std::string_view name;
    bool takesNumber;
};

constexpr Verb verbs[] = {
    {"quit", false},
    {"reset", false},
    {"pause", false},
    {"resume", false},
    {"flight_running", true},
    {"fail_next_opens", true},
    {"refuse_next_creations", true},
    {"fail_next_removals", true},
    {"fail_flight_plan_of", true},
    {"remove_object", true},
};

std::string_view lf_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::vector<SteeringCommand> parseSteering(std::string_view text) {
    std::vector<SteeringCommand> commands;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = lf_trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        const size_t space = line.find_first_of(" \t");
        const std::string_view name = line.substr(0, space);
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view() : lf_trim(line.substr(space));
        const Verb* verb = nullptr;
        for (const Verb& v : verbs)
            if (v.name == name)
                verb = &v;
        if (verb == nullptr)
            throw std::runtime_error(fmt::format("line {}: unknown command '{}'", number, name));
        SteeringCommand command{std::string(name), 0};
        if (verb->takesNumber) {
            const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), command.argument);
            if (rest.empty() || ec != std::errc() || ptr != rest.data() + rest.size())
                throw std::runtime_error(
                    fmt::format("line {}: '{}' needs a whole number, not '{}'", number, name, rest));
        } else if (!rest.empty()) {
            throw std::runtime_error(fmt::format("line {}: '{}' takes nothing after it", number, name));
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

void runSteering(const std::vector<SteeringCommand>& commands, const Setup& current) {
    for (const SteeringCommand& c : commands) {
        if (c.name == "quit")
            quit();
        else if (c.name == "reset")
            reset(current);
        else if (c.name == "pause")
            pause();
        else if (c.name == "resume")
            resume();
        else if (c.name == "flight_running")
            setFlightRunning(c.argument != 0);
        else if (c.name == "fail_next_opens")
            failNextOpens(c.argument);
        else if (c.name == "refuse_next_creations")
            refuseNextCreations(c.argument);
        else if (c.name == "fail_next_removals")
            failNextRemovals(c.argument);
        else if (c.name == "fail_flight_plan_of")
            failFlightPlanOf(c.argument);
        else if (c.name == "remove_object")
            removeObject(c.argument);
    }
}

} // namespace ovd::standin
