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
// --arm-build. Without --where, the programs run on the board where the
// kernel offers no hardware counters (runner_has_counters) and an Arm
// build is known, as standard error says. TOOL_OPTIONS_BAD comes with a
// message.
ToolOptionsOutcome runner_read_session_options(int argc, char *argv[], int &next, Session &session,
                                               std::string &message);

// Whether the kernel offers a hardware PMU: a device of devices (the
// kernel's /sys/bus/event_source/devices, runner_pmu_devices) named as its
// drivers name one ("cpu", "cpu_core", "armv8_cortex_a72", "arm_pmu"...),
// named in device. The option reader looks in runner_pmu_devices, which
// tests point at folders of their own.
extern const char *runner_pmu_devices;
bool runner_has_counters(const std::string &devices, std::string &device);

// Whether --where board is refused here, with message: on an Arm machine
// (on_arm) whose kernel offers hardware counters in devices, the emulated
// board would only stand in for the counters the machine has, and would
// need an emulator the machine lacks. Elsewhere it is not refused.
bool runner_board_refused(bool on_arm, const std::string &devices, std::string &message);

// The options' usage text, for the commands' usage lines.
extern const char runner_session_options_usage[];

#endif
