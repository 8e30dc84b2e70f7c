/*
 * The marks by which the watch tells the board's model plugin what the
 * program's counters do: a load of one byte from a page the watch maps at a
 * fixed address, at an offset that says what happened. The plugin sees the
 * load's address and nothing else; on any other machine it is an ordinary
 * load of a zero. Shared by the watch and the plugin, so plain C.
 *
 * The offset is KIND << 12 | VALUE, VALUE below 4096: the group's number as
 * the watch numbers them (from 1 in the order the process opened them), or,
 * for MODEL_MARK_JOB, the board's job number.
 */
#ifndef MODEL_MARKS_H
#define MODEL_MARKS_H

/*
 * Below 256 MiB: far from where a 32-bit Arm kernel (3 GiB of user space,
 * or the 4 GiB of compat mode) puts the stack and the mappings, which grow
 * down from near the top, and above any program's text and heap of the
 * suite.
 */
enum { MODEL_MARK_BASE = 0x0ff00000, MODEL_MARK_BYTES = 0x8000, MODEL_MARK_VALUES = 4096 };

enum ModelMarkKind {
    MODEL_MARK_START = 1,   /* the group's leader is enabled: the window opens */
    MODEL_MARK_STOP = 2,    /* ... disabled: it closes */
    MODEL_MARK_RESET = 3,   /* ... reset: its counts start again from 0 */
    MODEL_MARK_WINDOW = 4,  /* the watch recorded a window of the group */
    MODEL_MARK_JOB = 5,     /* a process of the board's job VALUE begins */
};

#endif
