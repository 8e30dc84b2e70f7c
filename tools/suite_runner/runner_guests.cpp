// The board's processors and where each program runs.
#include "runner_guests.h"

#include <cstdio>
#include <cstring>

namespace {

// Neither board is a Cortex-A72's timing: QEMU retires one instruction a
// cycle and models no caches, TLBs or branch prediction.
#define BOARDS_LIMITS                                                                                                  \
    "not a Cortex-A72's timing: instructions and cycles exact, one cycle per instruction, no cache, TLB or branch "    \
    "events"

// A row of the board's list of processors (board/board_cpus.txt): its
// board in words after "QEMU's virt board with ".
#define BOARD_CPU(name, title, part, board)                                                                            \
    {name, title, "the emulated board: QEMU's virt board with " board "; " BOARDS_LIMITS},

// Each BOARD_CPU row turns into a name, a title and one sentence; its part argument is dropped
// here. The sentence is joined from adjacent string literals, so a row's board must be a literal
// as well.
const BoardProcessor processors[] = {
#include "board_cpus.inc"
};
#undef BOARD_CPU

// A member of an object of the check's JSON, or null where there is none
// (a const object's operator[] must not be asked for a missing key).
const nlohmann::ordered_json &boards_member(const nlohmann::ordered_json &object, const char *key)
{
    // Static because a reference to it is returned and must outlive the call. A null has no
    // members either, so callers can ask a missing object for its members in turn and simply get
    // null again, with no check at each step.
    static const nlohmann::ordered_json none;
    return object.is_object() && object.contains(key) ? object[key] : none;
}

// A member as text, or "".
std::string boards_text(const nlohmann::ordered_json &object, const char *key)
{
    const nlohmann::ordered_json &value = boards_member(object, key);
    return value.is_string() ? value.get<std::string>() : "";
}

// The processors' names, as a person reads a list: "a, b or c".
std::string boards_names()
{
    std::string names;
    size_t count = sizeof processors / sizeof processors[0];
    // The first name is tested for before the last, so a table of one processor gets no " or " in
    // front of it.
    for (size_t n = 0; n < count; n++)
        names += (n == 0 ? "" : n + 1 == count ? " or " : ", ") + std::string(processors[n].name);
    return names;
}

}  // namespace

const char runner_default_board_processor[] = "cortex-a72";

const BoardProcessor *runner_find_board_processor(const std::string &name)
{
    // The name must match exactly, case included. The pointer returned is into the static table,
    // so it stays valid and is not the caller's to free; an unknown name gives null.
    for (const BoardProcessor &processor : processors)
        if (name == processor.name) return &processor;
    return nullptr;
}

bool runner_read_board_processors(const char *value, std::vector<std::string> &names, std::string &why)
{
    // value must not be null, as a std::string is built from it. When false is returned, names
    // still holds the processors accepted before the bad one.
    names.clear();
    std::string list = value;
    // The <= lets an empty last name through to the lookup instead of dropping it. "cortex-a72"
    // has 10 characters: end is 10, start becomes 11 and the loop stops. "cortex-a72," has 11, so
    // start 11 gives one more round with an empty name, and an empty list likewise gets one round.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        if (!runner_find_board_processor(name)) {
            why = "not a processor of the board (" + boards_names() + "): \"" + name + "\"";
            return false;
        }
        for (const std::string &named : names)
            if (named == name) {
                why = "a processor named twice: " + name;
                return false;
            }
        names.push_back(name);
        start = end + 1;
    }
    return true;
}

std::vector<std::string> runner_checked_recipes(const nlohmann::ordered_json &preflight, const std::string &program)
{
    std::vector<std::string> functions;
    const nlohmann::ordered_json &programs = boards_member(preflight, "programs");
    if (!programs.is_array()) return functions;
    // The functions come out in the order the check lists them, which runner_refused_because
    // depends on to find the first refusal. Should several entries bear the program's name, their
    // recipes are joined.
    for (const auto &checked : programs) {
        const nlohmann::ordered_json &recipes = boards_member(checked, "recipes");
        if (boards_text(checked, "name") != program || !recipes.is_array()) continue;
        for (const auto &function : recipes)
            if (function.is_string()) functions.push_back(function.get<std::string>());
    }
    return functions;
}

std::string runner_refused_because(const nlohmann::ordered_json &preflight, const std::string &program)
{
    const nlohmann::ordered_json &recipes = boards_member(preflight, "recipes");
    // An empty answer means that no refusal was found, and not that the program was accepted: a
    // check without recipes and a program it does not list give the same.
    if (!recipes.is_array()) return "";
    // Its groups in the order it opens them: the first refusal is where the
    // program stops.
    for (const std::string &function : runner_checked_recipes(preflight, program))
        for (const auto &recipe : recipes) {
            const nlohmann::ordered_json &events = boards_member(recipe, "events");
            if (boards_text(recipe, "function") != function || !events.is_array()) continue;
            for (const auto &event : events) {
                if (boards_text(event, "verdict") != "refused") continue;
                std::string errno_name = boards_text(event, "errno");
                const nlohmann::ordered_json &type = boards_member(event, "type");
                const nlohmann::ordered_json &config = boards_member(event, "config");
                std::string selector;
                // Shown only when both numbers are there: type 4 with config 17 gives " (4:0x11)".
                // The longest text, a 20-character type and 16 hexadecimal digits, takes 42
                // characters and its terminator, within the 48.
                if (type.is_number_integer() && config.is_number_integer()) {
                    char text[48];
                    snprintf(
                        text, sizeof text, " (%lld:0x%llx)", type.get<long long>(), config.get<unsigned long long>());
                    selector = text;
                }
                return boards_text(event, "name") + selector + " refused: " + boards_text(event, "error") +
                       (errno_name.empty() ? "" : " (" + errno_name + ")");
            }
        }
    return "";
}

bool runner_check_refused(const nlohmann::ordered_json &preflight, unsigned type, unsigned config)
{
    // Looks through the recipes of the whole check, whichever program uses them, unlike
    // runner_refused_because.
    const nlohmann::ordered_json &recipes = boards_member(preflight, "recipes");
    if (!recipes.is_array()) return false;
    for (const auto &recipe : recipes) {
        const nlohmann::ordered_json &events = boards_member(recipe, "events");
        if (!events.is_array()) continue;
        // An event without a type or config gives null, which equals no number, so it cannot match
        // by accident.
        for (const auto &event : events)
            if (boards_text(event, "verdict") == "refused" && boards_member(event, "type") == type &&
                boards_member(event, "config") == config)
                return true;
    }
    return false;
}

bool runner_read_board_kernel(const std::string &text, BoardKernel &kernel, std::string &why)
{
    // Emptied first and filled only at the very end from a separate copy, so a failure part way
    // never leaves half a kernel behind. runner_board_kernel_words depends on this: it takes an
    // empty package as "not known".
    kernel = BoardKernel();
    if (text.empty()) {
        why = "kernel.txt is missing or empty";
        return false;
    }
    BoardKernel read;
    struct {
        const char *key;
        std::string *value;
    } keys[] = {{"package", &read.package}, {"version", &read.version}, {"sha256", &read.sha256}};
    size_t start = 0;
    // With < here a newline at the end of the text adds no empty last line, but a blank line in
    // the middle is still read, and refused below.
    for (int line = 1; start < text.size(); line++) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string words = text.substr(start, end - start);
        start = end + 1;
        size_t blank = words.find(' ');
        // In order: no key, no blank at all, no value after the blank, or a second blank or tab in
        // the value. "version 6.1" passes with blank at 7; "version  6.1", with two blanks, does
        // not.
        if (blank == 0 || blank == std::string::npos || blank + 1 == words.size() ||
            words.find_first_of(" \t", blank + 1) != std::string::npos) {
            why = "kernel.txt's line " + std::to_string(line) + " is not \"KEY VALUE\": \"" + words + "\"";
            return false;
        }
        for (const auto &key : keys) {
            // The whole word must match, not just its beginning. A line whose key is none of the
            // three is passed over without an error.
            if (words.compare(0, blank, key.key) != 0 || strlen(key.key) != blank) continue;
            // A value read from a line is never empty, as the check above saw to, so text already
            // here means that the key came before.
            if (!key.value->empty()) {
                why = std::string("kernel.txt names its ") + key.key + " twice";
                return false;
            }
            *key.value = words.substr(blank + 1);
        }
    }
    for (const auto &key : keys)
        if (key.value->empty()) {
            why = std::string("kernel.txt names no ") + key.key;
            return false;
        }
    // Capital letters are refused too: the digest has to be in lower case.
    if (read.sha256.size() != 64 || read.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
        why = "kernel.txt's sha256 is not 64 hexadecimal digits: \"" + read.sha256 + "\"";
        return false;
    }
    kernel = read;
    return true;
}

std::string runner_board_kernel_words(const std::string &board_cpu, const BoardKernel &kernel, const std::string &why)
{
    // A processor that is not in the table is still named, by the text given, so the sentence can
    // be written for it as well.
    const BoardProcessor *processor = runner_find_board_processor(board_cpu);
    std::string board = "the " + (processor ? std::string(processor->title) : board_cpu) + " board";
    // why is used only here, so it matters just when the kernel could not be read.
    if (kernel.package.empty()) return "which kernel " + board + " boots is not known: " + why;
    return board + " boots Debian's " + kernel.package + " " + kernel.version + ", its kernel file's SHA-256 " +
           kernel.sha256;
}
