// The tools' command-line options, read by a table: each option's name,
// whether it takes a value, and what it does with it.
#ifndef TOOL_OPTIONS_H
#define TOOL_OPTIONS_H

#include <functional>
#include <string>
#include <vector>

struct ToolOption {
    const char *name;  // "--where"
    bool takes_value;
    // Takes the option's value (nullptr for an option without one); false
    // with message for a value it refuses.
    std::function<bool(const char *value, std::string &message)> apply;
    // What the option does that needs a setting of the command it may
    // lack, for the message that refuses it there (tool_options_needing):
    // "runs boards side by side"; null for an option that needs none.
    const char *needs_because = nullptr;
};

enum ToolOptionsOutcome { TOOL_OPTIONS_READ, TOOL_OPTIONS_HELP, TOOL_OPTIONS_BAD };

// Reads argv from next on by the table. A word that begins with "-" is an
// option; "--" ends the options; "--help" asks for the usage, also where an
// option's value would be (a value forgotten, surely, rather than a file
// named --help). Without interspersed, reading stops at the first other
// word, where next is left, or just after a "--", which sets *dashes if
// given; with it, the other words anywhere are operands and next ends at
// argc. Each option read is added to *given, if given, in the order of
// argv. TOOL_OPTIONS_BAD comes with a message: "unknown option X", "X
// needs a value", or what the option's apply said.
ToolOptionsOutcome tool_read_options(int argc, char *argv[], int &next, const std::vector<ToolOption> &table,
                                     bool interspersed, std::vector<std::string> &operands, std::string &message,
                                     bool *dashes = nullptr, std::vector<const ToolOption *> *given = nullptr);

// Whether any of the options given needs what the command lacks (has a
// needs_because), the first of them said in message: "--jobs runs boards
// side by side: it needs --where board", with needed "--where board".
bool tool_options_needing(const std::vector<const ToolOption *> &given, const char *needed, std::string &message);

// The option of the table (or "--help") that argv holds at or after from,
// for a command whose options go before its operands to refuse one left
// among them; nullptr when none.
const char *tool_option_among(int argc, char *argv[], int from, const std::vector<ToolOption> &table);

#endif
