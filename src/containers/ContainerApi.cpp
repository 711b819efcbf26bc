/*
 * Asks a container engine over its Unix socket which containers run and how one container's run
 * stands, and turns the JSON answers into plain structs. The request functions check transport,
 * status and body in that order and report the first failure as text, while the parsers work on a
 * string alone and need no engine. An id from the list is what the inspect request takes. The
 * socket paths to try come from the environment and one fixed default.
 */
#include "containers/ContainerApi.h"

#include "containers/JsonValue.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace berthline {

namespace {

constexpr long long kLowestServerPort = 1024;
constexpr long long kHighestServerPort = 49151;

std::string withoutLeadingSlash(std::string_view name) {
    if (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    return std::string(name);
}

// Reads exactly `count` digits at `pos`, with no sign or blank accepted. A text that ends too
// early gives nothing, so a successful read also proves that every position before its end exists.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

bool isContainerId(std::string_view id) {
    // Lower case only: an id with "A" to "F" is refused.
    return id.size() >= 12 && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<TimePoint> parseRfc3339(std::string_view text) {
    // 2026-12-31T22:30:01.123456789Z
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    // The last field ends at character 19. The condition below tests the fields before it indexes
    // the separators, so a short text fails there without being read past its end.
    const auto second = digits(text, 17, 2);
    // The clock's nanoseconds reach 1678-2262; an engine's never-started
    // container says 0001-01-01, which is no start time either.
    if (!year || *year < 1970 || *year > 2200 || !month || !day || !hour || !minute || !second ||
        text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':' || *month < 1 || *month > 12 || *day < 1 || *day > 31 ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // Just past "2026-12-31T22:30:01"; the fraction is optional, the zone is not.
    std::size_t pos = 19;
    long long nanoseconds = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the ninth are passed over but not added, which cuts the value to whole
            // nanoseconds and keeps it from overflowing.
            if (count < 9) {
                nanoseconds = nanoseconds * 10 + (text[pos] - '0');
            }
            ++count;
            ++pos;
        }
        if (count == 0) {
            return std::nullopt;
        }
        // Scales a short fraction up to nanoseconds: ".25" reads as 25 with a count of 2, and
        // seven more factors of ten make it 250000000.
        for (int i = count; i < 9; ++i) {
            nanoseconds *= 10;
        }
    }
    long long offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        // The sign is at `pos`, the hours at +1, the colon at +3 and the minutes at +4. The colon
        // is looked at only once the minutes were read, so its position exists.
        const auto offsetHours = digits(text, pos + 1, 2);
        const auto offsetMinutes = digits(text, pos + 4, 2);
        if (!offsetHours || !offsetMinutes || text[pos + 3] != ':' || *offsetHours > 23 ||
            *offsetMinutes > 59) {
            return std::nullopt;
        }
        // Seconds east of UTC, taken off the written time later: "12:00:00+02:00" has an offset of
        // 7200 and means 10:00:00 UTC.
        offsetSeconds =
            (*offsetHours * 3600LL + *offsetMinutes * 60LL) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole time invalid.
    if (pos != text.size()) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // timegm reads the fields as UTC whatever the local time zone is; mktime would shift them. A
    // leap second, written as 60, becomes the first second of the next minute.
    const time_t utc = timegm(&tm);
    const auto seconds = std::chrono::seconds(static_cast<long long>(utc) - offsetSeconds);
    return TimePoint(std::chrono::duration_cast<SystemClock::duration>(
        seconds + std::chrono::nanoseconds(nanoseconds)));
}

std::optional<std::vector<EngineContainer>> parseContainerList(std::string_view body) {
    const auto document = parseJson(body);
    if (!document || !document->isArray()) {
        return std::nullopt;
    }
    std::vector<EngineContainer> containers;
    // One bad entry is skipped and the rest of the list still counts.
    for (const JsonValue& item : document->items()) {
        const auto id = item.stringMember("Id");
        if (!id || !isContainerId(*id)) {
            continue;
        }
        // An entry that gives no State is kept; only a stated value other than "running" drops it.
        if (const auto state = item.stringMember("State"); state && *state != "running") {
            continue;
        }
        EngineContainer container;
        container.id = std::string(*id);
        if (const JsonValue* names = item.member("Names"); names && names->isArray()) {
            for (const JsonValue& name : names->items()) {
                if (name.isString() && !name.text().empty()) {
                    container.name = withoutLeadingSlash(name.text());
                    break;
                }
            }
        }
        if (container.name.empty()) {
            // isContainerId has already required at least 12 characters, so the short id is always
            // full length.
            container.name = container.id.substr(0, 12);
        }
        // The name stands in first, and the labels below replace it only when they are present and
        // not empty. A container started without Compose so gets its own name as project and
        // service.
        container.project = container.name;
        container.service = container.name;
        if (const JsonValue* labels = item.member("Labels"); labels && labels->isObject()) {
            if (auto project = labels->stringMember("com.docker.compose.project");
                project && !project->empty()) {
                container.project = std::string(*project);
            }
            if (auto service = labels->stringMember("com.docker.compose.service");
                service && !service->empty()) {
                container.service = std::string(*service);
            }
            // Relative folders are ignored, here and for the bind mounts below, as they name no
            // definite place on the host.
            if (auto folder = labels->stringMember("com.docker.compose.project.working_dir");
                folder && !folder->empty() && folder->front() == '/') {
                container.workingDir = std::string(*folder);
            }
        }
        if (const JsonValue* mounts = item.member("Mounts"); mounts && mounts->isArray()) {
            for (const JsonValue& mount : mounts->items()) {
                const auto type = mount.stringMember("Type");
                const auto source = mount.stringMember("Source");
                if (type && *type == "bind" && source && !source->empty() &&
                    source->front() == '/') {
                    container.bindSources.emplace_back(*source);
                }
            }
        }
        if (const JsonValue* ports = item.member("Ports"); ports && ports->isArray()) {
            for (const JsonValue& port : ports->items()) {
                // A port that the image exposes but nobody published has no PublicPort and cannot
                // be reached through the host.
                const JsonValue* published = port.member("PublicPort");
                const auto type = port.stringMember("Type");
                if (!published || !type || *type != "tcp") {
                    continue;
                }
                // The bounds also make the cast to 16 bits lossless.
                if (auto number = published->integer(kLowestServerPort, kHighestServerPort)) {
                    container.ports.push_back(static_cast<std::uint16_t>(*number));
                }
            }
        }
        std::sort(container.ports.begin(), container.ports.end());
        container.ports.erase(std::unique(container.ports.begin(), container.ports.end()),
                              container.ports.end());
        containers.push_back(std::move(container));
    }
    return containers;
}

std::optional<ContainerRun> parseContainerInspect(std::string_view body) {
    const auto document = parseJson(body);
    if (!document) {
        return std::nullopt;
    }
    const JsonValue* state = document->member("State");
    if (!state || !state->isObject()) {
        return std::nullopt;
    }
    const auto startedText = state->stringMember("StartedAt");
    if (!startedText) {
        return std::nullopt;
    }
    const auto started = parseRfc3339(*startedText);
    if (!started) {
        return std::nullopt;
    }
    ContainerRun run;
    run.startedAt = *started;
    // The engine's own text is kept beside the parsed time, which may hold fewer digits.
    run.startedAtText = std::string(*startedText);
    if (const JsonValue* running = state->member("Running");
        running && running->kind() == JsonValue::Kind::Boolean) {
        // A missing or non-boolean Running leaves the default, false.
        run.running = running->boolean();
    }
    if (const JsonValue* pid = state->member("Pid")) {
        // A pid that is no integer in the range becomes 0, the same value as for a container that
        // is not running.
        run.pid = static_cast<std::int32_t>(pid->integer(0, 0x7fffffff).value_or(0));
    }
    return run;
}

ContainerListAnswer listContainers(const std::string& socketPath, HttpLimits limits) {
    ContainerListAnswer answer;
    const HttpResponse response = unixHttpRequest(
        socketPath, "GET", std::string(kEngineApiPrefix) + "/containers/json", limits);
    if (!response.ok()) {
        answer.error = response.error;
        return answer;
    }
    if (response.status != 200) {
        answer.error = "status " + std::to_string(response.status);
        return answer;
    }
    auto containers = parseContainerList(response.body);
    // An empty list is a good answer with no containers; only a body that is no JSON array is an
    // error.
    if (!containers) {
        answer.error = "malformed container list";
        return answer;
    }
    answer.containers = std::move(*containers);
    return answer;
}

ContainerInspectAnswer inspectContainer(const std::string& socketPath, std::string_view id,
                                        HttpLimits limits) {
    ContainerInspectAnswer answer;
    // The id becomes part of the request path, so it is checked before the path is built.
    if (!isContainerId(id)) {
        answer.error = "not a container id";
        return answer;
    }
    const HttpResponse response = unixHttpRequest(
        socketPath, "GET",
        std::string(kEngineApiPrefix) + "/containers/" + std::string(id) + "/json", limits);
    if (!response.ok()) {
        answer.error = response.error;
        return answer;
    }
    if (response.status == 404) {
        // `error` stays empty here, so a caller can tell a container that has gone from an engine
        // that failed.
        answer.missing = true;
        return answer;
    }
    if (response.status != 200) {
        answer.error = "status " + std::to_string(response.status);
        return answer;
    }
    answer.run = parseContainerInspect(response.body);
    if (!answer.run) {
        answer.error = "malformed container state";
    }
    return answer;
}

std::optional<std::string> unixSocketPath(std::string_view dockerHost) {
    constexpr std::string_view scheme = "unix://";
    // substr shortens to what is there, so an address shorter than the scheme compares unequal and
    // does not throw.
    if (dockerHost.substr(0, scheme.size()) != scheme) {
        return std::nullopt;
    }
    std::string path(dockerHost.substr(scheme.size()));
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> engineSocketCandidates() {
    std::vector<std::string> paths;
    auto add = [&paths](std::string path) {
        // The first mention keeps its place: a DOCKER_HOST that names the default socket is listed
        // once, at the front.
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(std::move(path));
        }
    };
    if (const char* host = std::getenv("DOCKER_HOST"); host && *host) {
        if (auto path = unixSocketPath(host)) {
            add(std::move(*path));
        }
    }
    add("/var/run/docker.sock");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        add(std::string(runtime) + "/docker.sock");
        add(std::string(runtime) + "/podman/podman.sock");
    }
    return paths;
}

} // namespace berthline
