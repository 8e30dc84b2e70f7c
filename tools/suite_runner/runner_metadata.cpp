// The metadata of a session's results: when, where and on what it ran,
// the build, the pre-flight checks, the model, and whether it completed.
#include "runner_metadata.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "runner_model.h"
#include "tool_files.h"
#include "tool_layout.h"

namespace {

using json = nlohmann::ordered_json;

// The text, or null where it is empty.
json metadata_text_or_null(const std::string &text)
{
    return text.empty() ? json() : json(text);
}

// The machine's facts of a check's JSON, each key null where it is not
// known.
void metadata_machine_facts(const json &preflight, json &into)
{
    json machine = preflight.is_object() && preflight.contains("machine") ? preflight["machine"] : json();
    for (const char *key : {"kernel",
                            "architecture",
                            "processor",
                            "pmu_devices",
                            "perf_event_paranoid",
                            "paranoid_allows",
                            "virtualisation",
                            "transparent_hugepage",
                            "thp_use_zero_page"})
        into[key] = machine.is_object() && machine.contains(key) ? machine[key] : json();
}

// The kernel a check's board booted: its package, version and file's
// SHA-256, each null where it is not known (off the board, or a board
// that did not name it).
void metadata_kernel_facts(const Preflight &preflight, json &into)
{
    const struct {
        const char *key;
        const std::string *value;
    } facts[] = {{"kernel_package", &preflight.kernel.package},
                 {"kernel_version", &preflight.kernel.version},
                 {"kernel_sha256", &preflight.kernel.sha256}};
    for (const auto &fact : facts) into[fact.key] = fact.value->empty() ? json() : json(*fact.value);
}

// When and on which host the session ran, and where its programs ran.
void metadata_when_and_where(const Session &session, json &meta)
{
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    meta["date"] = date;
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    meta["host"] = host;
    meta["where"] = runner_where_name(session.place.where);
    meta["where_text"] = runner_where_words(session.place);
}

// On the board, each processor's board and the programs it ran.
json metadata_boards(const Session &session)
{
    json boards = json::array();
    for (const Preflight &check : session.checks) {
        RunPlace place = session.place;
        place.board_cpu = check.board_cpu;
        json board = {
            {"board_cpu", check.board_cpu}, {"where_text", runner_where_words(place)}, {"programs", check.programs}};
        json moved = json::object();
        for (size_t k = 0; k < check.programs.size(); k++)
            if (!check.moved_because[k].empty()) moved[check.programs[k]] = check.moved_because[k];
        board["moved_because"] = moved;
        metadata_machine_facts(check.json, board);
        metadata_kernel_facts(check, board);
        board["preflight_file"] = check.files + ".json";
        board["preflight_error"] = metadata_text_or_null(check.error);
        boards.push_back(board);
    }
    return boards;
}

// Whether the model counted beside the kernel, and the geometry it
// modelled, as the first record that gave one says it, with the L2 size
// and the prefetcher's on or off asked for (null for the model's default).
json metadata_model(const Session &session)
{
    if (!session.place.model) return {{"ran", false}};
    json settings = json::object();
    ModelRecord record;
    std::string ignored;
    if (runner_read_model(session.model_settings, record, ignored))
        for (const auto &pair : record.settings) settings[pair.first] = strtoull(pair.second.c_str(), nullptr, 10);
    const std::string &l2 = session.place.model_l2;
    const std::string &prefetch = session.place.model_prefetch;
    return {{"ran", true},
            {"settings_line", metadata_text_or_null(session.model_settings)},
            {"settings", settings},
            {"l2_bytes_asked", l2.empty() ? json() : json(strtoull(l2.c_str(), nullptr, 10))},
            {"prefetch_asked", prefetch.empty() ? json() : json(prefetch)}};
}

// The build the programs came from: its commit and what it was built with.
void metadata_build(const Session &session, json &meta)
{
    std::string programs = runner_running_build(session) + "/" + tool_programs_folder;
    meta["commit"] = tool_trimmed(tool_read_text_file(programs + "/build_commit.txt"));
    json built = json::parse(tool_read_text_file(programs + "/build_info.json"), nullptr, false);
    meta["build"] = built.is_discarded() ? json() : built;
}

// The first check's verdicts, its JSON whole, and how it failed.
void metadata_preflight(const Preflight &first, json &meta)
{
    json verdicts = json::array();
    if (first.json.is_object())
        for (const auto &program : first.json["programs"]) verdicts.push_back(program["verdict"]);
    meta["preflight_verdicts"] = verdicts;
    meta["preflight"] = first.json;
    meta["preflight_error"] = metadata_text_or_null(first.error);
}

}  // namespace

nlohmann::ordered_json runner_session_metadata(const Session &session)
{
    json meta;
    metadata_when_and_where(session, meta);
    // The machine the programs ran on, as the check saw it there (on the
    // board, the first processor's).
    const Preflight &first = session.checks.front();
    metadata_machine_facts(first.json, meta);
    metadata_kernel_facts(first, meta);
    if (session.place.where == WHERE_BOARD) meta["boards"] = metadata_boards(session);
    if (session.place.cpu >= 0)
        meta["cpu"] = session.place.cpu;
    else
        meta["cpu"] = "the board's one processor";
    meta["cpu_busy"] = session.cpu_busy >= 0 ? json(session.cpu_busy) : json();
    meta["beside"] = metadata_text_or_null(session.place.beside);
    meta["under"] = metadata_text_or_null(session.place.under);
    meta["model"] = metadata_model(session);
    meta["repeats"] = session.repeats;
    meta["command"] = session.command_line;
    metadata_build(session, meta);
    metadata_preflight(first, meta);
    meta["complete"] = session.incomplete_because.empty();
    meta["incomplete_because"] = metadata_text_or_null(session.incomplete_because);
    return meta;
}
