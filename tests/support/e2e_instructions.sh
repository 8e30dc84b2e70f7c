#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/e2e_instructions.sh"   (after e2e_lib.sh)
#
# Scripted counts for the native instruction and branch group, shared by
# the programs that use it (grid_instr, flip_branch), and the report they
# give.

# What each raw event of the group gains per counting window; a program
# that counted more than one window, or read its group before stopping it,
# shows other numbers. 4:8 instructions retired, 4:17 cycles, 4:118
# branches (software changes of the PC), 4:16 mispredicted and 4:18
# predicted branches, 4:27 instructions speculated. Every count needs more
# than 32 bits, no two are equal, and the predicted branches are not the
# branches less the mispredicted ones, so each line shows its own counter.
export PERF_STAND_IN_COUNTS=4:8=24000000000,4:17=20000000000,4:118=16000000000,4:16=6000000000,4:18=10000000001,4:27=30000000000
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# instruction_report writes the report as en_US.UTF-8 prints it: the
# speculated instructions print second. 24e9 instructions over 2e10 cycles
# is 1.200 and over 3e10 speculated 0.800; 1.6e10 branches are 666.667 per
# thousand instructions (rounded up: 666.6666...), 6e9 of them mispredicted
# (0.375).
instruction_report() {
    cat <<'REPORT'
Instructions ret'd:  24,000,000,000
Instructions spec'd: 30,000,000,000
CPU cycles:          20,000,000,000
Branch speculated :  16,000,000,000
Branch mispredicted: 6,000,000,000
Branch predicted     10,000,000,001
Instructions per cycle:  1.200
Retired/spec'd ratio:    0.800
Branches per 1000 (PTI): 666.667
Branch mispredict ratio: 0.375
REPORT
}
