// Options read by their table.
#include "tool_options.h"

#include <cstring>

namespace {

// Matches the whole word exactly, so "--jobs=4" does not find "--jobs"; of two entries with one
// name the first wins. The result points into table, which must therefore outlive it and whatever
// list keeps it.
const ToolOption *options_find(const char *word, const std::vector<ToolOption> &table)
{
    for (const ToolOption &known : table)
        if (strcmp(word, known.name) == 0) return &known;
    return nullptr;
}

}  // namespace

ToolOptionsOutcome tool_read_options(int argc, char *argv[], int &next, const std::vector<ToolOption> &table,
                                     bool interspersed, std::vector<std::string> &operands, std::string &message,
                                     bool *dashes, std::vector<const ToolOption *> *given)
{
    // Only this flag is reset here; operands and given are appended to, keeping what the caller
    // had in them.
    if (dashes) *dashes = false;
    while (next < argc) {
        const char *word = argv[next];
        if (strcmp(word, "--") == 0) {
            next++;
            if (dashes) *dashes = true;
            break;
        }
        // An empty word counts as an operand, while a lone "-" goes on to the table like an
        // option.
        if (word[0] != '-') {
            if (!interspersed) return TOOL_OPTIONS_READ;
            operands.push_back(word);
            next++;
            continue;
        }
        if (strcmp(word, "--help") == 0) return TOOL_OPTIONS_HELP;
        const ToolOption *option = options_find(word, table);
        if (!option) {
            message = std::string("unknown option ") + word;
            return TOOL_OPTIONS_BAD;
        }
        const char *value = nullptr;
        if (option->takes_value) {
            if (next + 1 >= argc) {
                message = std::string(word) + " needs a value";
                return TOOL_OPTIONS_BAD;
            }
            // Taken whatever it looks like, save "--help": "--where --jobs" gives --where the
            // value "--jobs". With --where at index 1, next becomes 2 here and 3 below.
            value = argv[++next];
            if (strcmp(value, "--help") == 0) return TOOL_OPTIONS_HELP;
        }
        // Options take effect as they are read, so those before a refused one have already been
        // applied.
        if (!option->apply(value, message)) return TOOL_OPTIONS_BAD;
        if (given) given->push_back(option);
        next++;
    }
    // Words remain here only after a "--"; they become operands even if they begin with "-".
    if (interspersed)
        for (; next < argc; next++) operands.push_back(argv[next]);
    return TOOL_OPTIONS_READ;
}

const char *tool_option_among(int argc, char *argv[], int from, const std::vector<ToolOption> &table)
{
    for (int i = from; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) return argv[i];
        const ToolOption *option = options_find(argv[i], table);
        if (option) return option->name;
    }
    return nullptr;
}

bool tool_options_needing(const std::vector<const ToolOption *> &given, const char *needed, std::string &message)
{
    for (const ToolOption *option : given)
        if (option->needs_because) {
            message = std::string(option->name) + " " + option->needs_because + ": it needs " + needed;
            return true;
        }
    return false;
}
