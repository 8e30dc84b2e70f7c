// The options the run and sweep commands share, read by a table whose
// last column names the options that need the board.
#ifndef RUNNER_OPTIONS_H
#define RUNNER_OPTIONS_H

#include <string>

#include "runner_session.h"
#include "tool_options.h"

// Reads the options both commands take from argv, starting at next, up
// to the first operand (or just after a "--"), where next is left. One of
// these options among the operands is refused unless a "--" ended the
// options, since it was surely meant for the runner; "--help" there asks
// for the usage. The programs, the
// tools, the stand-in and the board's script are found in the runner's
// own suite folder (the build tree or the installed suite it is in)
// unless --build names another; the Arm build for the board is the
// sibling build/arm of a build tree, and an installed runner needs
// --arm-build. TOOL_OPTIONS_BAD comes with a message.
ToolOptionsOutcome runner_read_session_options(int argc, char *argv[], int &next, Session &session,
                                               std::string &message);

// The options' usage text, for the commands' usage lines.
extern const char runner_session_options_usage[];

#endif
