// Verdicts in words, and the lists of recipes and programs the check goes
// through.
#include "check_verdicts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check_implemented.h"

// The addresses matter as well as the contents: check_program_line finds a program's groups by
// comparing recipe pointers. The vector is built on the first call and lives until the program
// ends, so the reference may be kept.
const std::vector<const peRecipe *> &check_recipes()
{
// PE_RECIPES applies the macro it is given to each recipe. This one keeps the address of the table
// and drops the other two arguments; the trailing comma separates the entries of the initialiser.
#define CHECK_RECIPE(table, measure, print) &table,
    static const std::vector<const peRecipe *> recipes = {PE_RECIPES(CHECK_RECIPE)};
#undef CHECK_RECIPE
    return recipes;
}

// The build writes the rows from the programs' suite_program calls.
const std::vector<CheckProgram> &check_programs()
{
    // The included rows become the entries of this initialiser, so they must have the form of
    // CheckProgram values, each followed by a comma.
    static const std::vector<CheckProgram> programs = {
#include "check_programs.inc"
    };
    return programs;
}

std::string check_selector_text(const peRecipeEvent &event)
{
    char text[32];
    // The type is decimal and the config hexadecimal: a raw event (type 4) with config 0x11 gives
    // "4:0x11". The longest text, with both at their 32-bit limit, has 21 characters and fits.
    snprintf(text, sizeof text, "%u:0x%x", event.type, event.config);
    return text;
}

std::string check_event_label(const peRecipeEvent &event)
{
    // An event without a name must have an empty string, as its first character is read here. Such
    // an event is shown by its numbers alone.
    if (!event.name[0]) return check_selector_text(event);
    return std::string(event.name) + " (" + check_selector_text(event) + ")";
}

namespace {

struct ErrnoName {
    int error;
    const char *name;
};

// Keyed by the macros because some errno values differ between architectures. An error that is not
// in the table is shown as its number by check_errno_name.
const ErrnoName errno_names[] = {
    {EPERM, "EPERM"},
    {ENOENT, "ENOENT"},
    {EIO, "EIO"},
    {EBADF, "EBADF"},
    {EACCES, "EACCES"},
    {EFAULT, "EFAULT"},
    {EBUSY, "EBUSY"},
    {ENODEV, "ENODEV"},
    {EINVAL, "EINVAL"},
    {EMFILE, "EMFILE"},
    {ENOSPC, "ENOSPC"},
    {ENOSYS, "ENOSYS"},
    {E2BIG, "E2BIG"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
};

// The format must hold exactly one conversion, %lld, to match the argument. A result longer than
// 127 characters is cut.
std::string with_number(const char *format, long long number)
{
    char text[128];
    snprintf(text, sizeof text, format, number);
    return text;
}

// counted - expected with its sign ("+93", "-7"), exact for any two counts:
// the difference is taken in unsigned arithmetic, where it cannot overflow.
std::string signed_difference(long long counted, long long expected)
{
    // The smaller is taken from the larger, so the result is never negative: 7 counted and 10
    // expected give "-3". Equal counts give "+0".
    unsigned long long a = static_cast<unsigned long long>(counted), b = static_cast<unsigned long long>(expected);
    return counted >= expected ? "+" + std::to_string(a - b) : "-" + std::to_string(b - a);
}

// The group's instructions event that the loop fixes, or -1.
int instructions_index(const CheckGroup &group)
{
    for (int i = 0; i < group.eventCount; i++)
        if (check_is_instructions(&group.recipe->events[i])) return i;
    return -1;
}

// The fix for the three errors that come down to a PMU without the event: ENOENT, EOPNOTSUPP and
// ENODEV.
const std::string other_machine =
    "count it on a processor whose PMU has the event (the native recipes are a Cortex-A72's)";

}  // namespace

std::string check_errno_name(int error)
{
    for (const ErrnoName &entry : errno_names)
        if (entry.error == error) return entry.name;
    return std::to_string(error);
}

std::string check_read_failure(const CheckEvent &event)
{
    // A short read is not a failed call and sets no errno, so it must be told apart before
    // event.error is put into words.
    if (event.shortRead) return "a short read of " + std::to_string(event.readBytes) + " bytes";
    return strerror(event.error);
}

// Turns the errno of a refused open into its meaning here and what to do about it. An empty fix
// means there is no advice, and verdict_text then leaves out its "fix:" part.
Refusal check_refusal_advice(int error, const MachineInfo &machine)
{
    switch (error) {
    case EACCES:
    case EPERM:
        // The level is blamed only when it was really read, is above 2 and applies to this user.
        // Otherwise lowering it would not help, and the general advice below is given.
        if (machine.paranoid_known && machine.paranoid > 2 && !machine.privileged)
            return {
                with_number("perf_event_paranoid is %lld, which lets only privileged users count", machine.paranoid),
                "sudo sysctl -w kernel.perf_event_paranoid=2 (user mode of one's own processes), or run as root"};
        return {"this user may not open the event", "run as root, or with CAP_PERFMON"};
    case ENOENT:
        return {"no such event on this PMU: the kernel has no counter for it here", other_machine};
    case EOPNOTSUPP:
        return {"this PMU cannot count the event, or not in user mode alone", other_machine};
    case ENODEV:
        return {"no PMU here for the event's type", other_machine};
    case ENOSYS:
        return {"this kernel, or the emulator the program runs under, has no perf_event interface (qemu's user mode "
                "answers so)",
                "run on the board itself, on the emulated board (board/board.sh), or under the stand-in "
                "(scripts/run.sh --stand-in)"};
    // The kernel gives the same error for a bad event number and for a group too large for the
    // counters, so both are named.
    case EINVAL:
        return {"the kernel finds the event or its group invalid: an event number this PMU does not know, or a group "
                "with more events than the PMU has counters",
                "a PMU with six counters besides the cycle counter, as the Cortex-A72's, takes every group of the "
                "suite"};
    case EBUSY:
        return {"another user holds the PMU for itself", "end the other user of the counters"};
    case EMFILE:
        return {"this process may open no more files", "raise the limit on open files (ulimit -n)"};
    default:
        return {strerror(error), ""};
    }
}

const char *check_verdict_name(CheckVerdict verdict)
{
    // There is no default case, so a compiler can warn when a verdict is added to the enum and not
    // here. The return after the switch serves a value outside the enum.
    switch (verdict) {
    case CHECK_COUNTS:
        return "counts";
    case CHECK_COUNTED_NOTHING:
        return "counted nothing";
    case CHECK_NEVER_SCHEDULED:
        return "never scheduled";
    case CHECK_SHARED:
        return "shared";
    case CHECK_REFUSED:
        return "refused";
    case CHECK_NOT_OPENED:
        return "not opened";
    case CHECK_NOT_READ:
        return "not read";
    }
    return "unknown";
}

bool check_instructions_sane(const CheckGroup &group, int index)
{
    // Only the instructions event has a known right answer, so every other event passes whatever
    // it read.
    if (!check_is_instructions(&group.recipe->events[index])) return true;
    const CheckEvent &event = group.events[index];
    // The count must come from a full run. One read while the counters were shared covers part of
    // the window, so it is not sane even if it happens to be close.
    return event.verdict == CHECK_COUNTS && check_within_tolerance(event.count, group.loopInstructions);
}

namespace {

// The verdict's own words, before what is known of the PMU's implementing it.
std::string verdict_text(const CheckGroup &group, int index, const MachineInfo &machine)
{
    const CheckEvent &event = group.events[index];
    char text[256];
    switch (event.verdict) {
    case CHECK_COUNTS:
        // Only here is there a number to compare with. With 1000000 instructions in the loop and
        // 1000093 counted, the line shows the difference as +93.
        if (check_is_instructions(&group.recipe->events[index])) {
            snprintf(text,
                     sizeof text,
                     "counts: %lld; the loop has %lld instructions, %s: %s",
                     event.count,
                     group.loopInstructions,
                     signed_difference(event.count, group.loopInstructions).c_str(),
                     check_instructions_sane(group, index) ? "sane (within 1%)" : "not sane (more than 1% off)");
        } else
            snprintf(text, sizeof text, "counts: %lld", event.count);
        return text;
    case CHECK_COUNTED_NOTHING:
        return "opened but counted nothing (the PMU may not implement it here)";
    case CHECK_NEVER_SCHEDULED:
        return "never scheduled: it did not run at all in the window (the group does not fit the counters, or "
               "something else holds them)";
    case CHECK_SHARED:
        // The fraction is scaled to a percentage, so 0.5 is shown as 50.0%. The count is shown as
        // it was read, not scaled up to the whole window.
        snprintf(text,
                 sizeof text,
                 "shared: ran %.1f%% of the window, counting %lld (the kernel shared the counters with another user)",
                 100.0 * check_running_fraction(&group, index),
                 event.count);
        return text;
    case CHECK_REFUSED: {
        // The errno's name and the system's text always appear, so an error without advice of its
        // own still tells something.
        Refusal advice = check_refusal_advice(event.error, machine);
        std::string line =
            "refused: " + check_errno_name(event.error) + " (" + strerror(event.error) + "): " + advice.meaning;
        if (!advice.fix.empty()) line += "; fix: " + advice.fix;
        return line;
    }
    case CHECK_NOT_OPENED:
        // "Above" holds only if the caller prints the events' lines in the order of the group.
        return "not opened: the programs stop at the refused event above";
    case CHECK_NOT_READ: {
        std::string line = "not read: ";
        // failedRequest may be null; when set, it names the request that failed, ahead of the
        // event's own error.
        if (group.failedRequest) line += std::string("the ") + group.failedRequest + " request failed: ";
        if (event.shortRead)
            return line + check_read_failure(event) + ", where its count and two times take " +
                   std::to_string(CHECK_READ_BYTES);
        return line + check_errno_name(event.error) + " (" + strerror(event.error) + ")";
    }
    }
    return "";
}

}  // namespace

std::string check_event_text(const CheckGroup &group, int index, const MachineInfo &machine)
{
    // The sources are asked first, because a known lack changes the wording. Without one, the
    // verdict's own words stand alone.
    Implementation implementation = check_implementation(group, index, machine);
    if (implementation.value != CHECK_NOT_IMPLEMENTED) return verdict_text(group, index, machine);
    std::string known = "not implemented here (" + implementation.because + ")";
    // verdict_text would say here that the PMU may not implement the event, which is too weak
    // beside a source that says it does not. Other verdicts, such as a refusal, keep their words
    // and have the lack added after a semicolon.
    if (group.events[index].verdict == CHECK_COUNTED_NOTHING) return "opened but counted nothing: " + known;
    return verdict_text(group, index, machine) + "; " + known;
}

bool check_group_ready(const CheckGroup &group)
{
    // One event that is shared, refused, unread or at 0 makes the whole group not ready, as does
    // an instructions count that is off. A group without events is ready.
    for (int i = 0; i < group.eventCount; i++)
        if (group.events[i].verdict != CHECK_COUNTS || !check_instructions_sane(group, i)) return false;
    return true;
}

namespace {

// The names of the group's events with the verdict, joined; where the
// machine is given, only those whose being implemented is (known, true)
// or is not (false) known to be false.
std::string names_with(const CheckGroup &group, CheckVerdict verdict, const MachineInfo *machine = nullptr,
                       bool known = false)
{
    // Calling this with known true and then false splits the events of one verdict into two lists
    // that share no event. Without a machine, known is ignored.
    std::string names;
    for (int i = 0; i < group.eventCount; i++)
        if (group.events[i].verdict == verdict &&
            (!machine || (check_implementation(group, i, *machine).value == CHECK_NOT_IMPLEMENTED) == known))
            names += (names.empty() ? "" : ", ") + (group.recipe->events[i].name[0]
                                                        ? std::string(group.recipe->events[i].name)
                                                        : check_selector_text(group.recipe->events[i]));
    return names;
}

// What is wrong with one group for a program that opens it, or "".
std::string group_problem(const CheckGroup &group, const MachineInfo &machine)
{
    // The problems are tried in order and only the first is returned. A refusal comes first
    // because it leaves other events of the group unopened, so their verdicts would only repeat
    // it.
    std::string its = std::string("its ") + group.recipe->title + " group ";
    if (group.refusedAt >= 0) {
        const CheckEvent &event = group.events[group.refusedAt];
        const peRecipeEvent &what = group.recipe->events[group.refusedAt];
        return its + "will be refused: " + check_event_label(what) + ": " + check_errno_name(event.error) + " (" +
               strerror(event.error) + ")";
    }
    std::string unread = names_with(group, CHECK_NOT_READ);
    if (!unread.empty()) return its + "could not be read: " + unread;
    std::string never = names_with(group, CHECK_NEVER_SCHEDULED);
    if (!never.empty()) return its + "will never be scheduled: it does not fit the counters, or something holds them";
    std::string shared = names_with(group, CHECK_SHARED);
    if (!shared.empty()) {
        // The least share of the shared events: a kernel gives every member
        // its leader's, but what was read is what is told.
        double least = 1.0;
        // Starts from the whole window and takes the smallest share: events that ran 0.62 and 0.60
        // of the time give "60.0%".
        for (int i = 0; i < group.eventCount; i++)
            if (group.events[i].verdict == CHECK_SHARED) least = std::min(least, check_running_fraction(&group, i));
        char text[64];
        snprintf(text, sizeof text, "%.1f%%", 100.0 * least);
        return its + "ran only " + text + " of the time: its counts will be too low";
    }
    // An instructions event that counted nothing has another verdict and so passes this test. It
    // is named with the other events that read 0 below.
    int instructions = instructions_index(group);
    if (instructions >= 0 && group.events[instructions].verdict == CHECK_COUNTS &&
        !check_instructions_sane(group, instructions)) {
        char text[128];
        snprintf(text,
                 sizeof text,
                 "counted %lld instructions where the loop has %lld",
                 group.events[instructions].count,
                 group.loopInstructions);
        return its + text;
    }
    // The events known not to be implemented are told so, in the words of
    // their own lines; the others may be.
    std::string missing = names_with(group, CHECK_COUNTED_NOTHING, &machine, true);
    // Both lists can be filled. With A known to be missing and B not, the line ends "will read 0
    // for A: not implemented here; and for B: the PMU may not implement them here".
    std::string nothing = names_with(group, CHECK_COUNTED_NOTHING, &machine, false);
    if (!missing.empty()) missing = "for " + missing + ": not implemented here";
    if (!nothing.empty()) nothing = "for " + nothing + ": the PMU may not implement them here";
    if (missing.empty() && nothing.empty()) return "";
    return its + "will read 0 " + missing + (missing.empty() || nothing.empty() ? "" : "; and ") + nothing;
}

}  // namespace

std::string check_program_line(const CheckProgram &program, const std::vector<CheckGroup> &groups,
                               const MachineInfo &machine, bool &ready)
{
    // Set on each call, whatever the caller had in it, and before the early return, so a program
    // that opens no counters counts as ready.
    ready = true;
    if (program.recipes.empty()) return std::string(program.name) + ": opens no counters";
    std::string problems;
    // The problems follow the order of the program's recipes, not that of the groups. Each group
    // measured for a recipe is looked at, and all their problems are joined into one line.
    for (const peRecipe *recipe : program.recipes) {
        for (const CheckGroup &group : groups) {
            if (group.recipe != recipe) continue;
            std::string problem = group_problem(group, machine);
            if (problem.empty()) continue;
            ready = false;
            problems += (problems.empty() ? "" : "; ") + problem;
        }
    }
    return std::string(program.name) + ": " + (ready ? "ready" : problems);
}
