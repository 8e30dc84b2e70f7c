/*
 * leader_probe: opens the leader of one of the suite's groups, through the
 * counter library as the recipes open it, and nothing else. A test learns
 * from it at once whether the kernel grants that leader, where a program
 * would run its whole workload before it could tell.
 *
 *   leader_probe native    the Cortex-A72 recipes' leader: raw event 0x08,
 *                          instructions retired
 *   leader_probe generic   the generic recipes' leader: the kernel's
 *                          hardware instructions event
 *
 * Exit status 0 when the kernel grants the leader; 1, with the counter
 * library's two lines on standard error, when it refuses; 2 for bad usage.
 */
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>

#include "pe_assist.h"

namespace {

/* The recipes' group: six events for this process on any CPU, no flags. */
const int probeGroupEvents = 6;

/* The Cortex-A72 recipes hand the processor's event numbers to the kernel
 * as raw events; 0x08 is instructions retired. */
const unsigned int probeNativeInstructions = 0x08;

int usage()
{
    fputs("usage: leader_probe native | generic\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    unsigned int type, config;
    if (argc == 2 && strcmp(argv[1], "native") == 0) {
        type = PERF_TYPE_RAW;
        config = probeNativeInstructions;
    } else if (argc == 2 && strcmp(argv[1], "generic") == 0) {
        type = PERF_TYPE_HARDWARE;
        config = PERF_COUNT_HW_INSTRUCTIONS;
    } else {
        return usage();
    }
    /* A refused open ends the process in peAddLeader with the library's
     * message and status 1; a 0 return is a misuse the library reported. */
    peInitialize();
    if (!peMakeGroup(probeGroupEvents, 0, -1, 0) || !peAddLeader(type, config)) return 1;
    return 0;
}
