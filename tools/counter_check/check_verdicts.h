// The check's verdicts in words: for each event of a measured group, and for
// each program of the suite from the groups it opens.
#ifndef CHECK_VERDICTS_H
#define CHECK_VERDICTS_H

#include <string>
#include <vector>

#include "check_groups.h"
#include "check_machine.h"

// A program of the suite and the recipes it opens, each named once, in the
// order it first opens them.
struct CheckProgram {
    const char *name;
    std::vector<const peRecipe *> recipes;
};

// The recipes of the libraries' list (PE_RECIPES), in its order, and the
// programs with the recipes their suite_program calls give them, in the
// suite's order.
const std::vector<const peRecipe *> &check_recipes();
const std::vector<CheckProgram> &check_programs();

// "4:0x8": the selector as the stand-in's settings write it.
std::string check_selector_text(const peRecipeEvent &event);

// How the check's lines name an event: "instructions retired (4:0x8)", or
// its selector alone where nothing names it (one of --events).
std::string check_event_label(const peRecipeEvent &event);

// The errno's name ("ENOENT"), or its number.
std::string check_errno_name(int error);

// Why an event that was not read was not: a short read with its bytes ("a
// short read of 4 bytes"), or the errno's text.
std::string check_read_failure(const CheckEvent &event);

// What a refused open means on this machine and what the user can do.
struct Refusal {
    std::string meaning;
    std::string fix;  // empty when there is nothing to do
};
Refusal check_refusal_advice(int error, const MachineInfo &machine);

// The short name of a verdict ("counts", "never scheduled", ...).
const char *check_verdict_name(CheckVerdict verdict);

// An event's verdict in one line, without its name, saying "not implemented
// here" where the PMU is known not to implement the event.
std::string check_event_text(const CheckGroup &group, int index, const MachineInfo &machine);

// Whether an instructions event's count is what the loop makes it; true
// for any other event.
bool check_instructions_sane(const CheckGroup &group, int index);

// Whether a group will count for a program: every event counts, and every
// instructions count is sane.
bool check_group_ready(const CheckGroup &group);

// A program's verdict line ("link_hop: ready"), from its groups' results
// on the machine, which tells which events that read 0 are not implemented.
std::string check_program_line(const CheckProgram &program, const std::vector<CheckGroup> &groups,
                               const MachineInfo &machine, bool &ready);

#endif
