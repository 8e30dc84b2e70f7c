/*
 * The marks by which the watch tells the board's model plugin what the
 * program's counters do. The plugin sees the addresses of the guest's data
 * accesses and nothing else (no registers), so a mark is made of loads
 * from a region the watch maps for it, MODEL_MARK_BYTES long, read-only
 * and never written; on any other machine they are loads of zeros. Shared
 * by the watch and the plugin, so plain C.
 *
 * The greeting: four byte loads in a row at the offsets
 * MODEL_MARK_GREETING within one page, which tell the plugin that this page
 * begins the process's region, wherever the process's mmap put it. Each
 * process that marks greets first, and a greeting replaces the region an
 * earlier process greeted with.
 *
 * A mark: a byte load at offset KIND << 12 | VALUE of the region, then one
 * at that offset's complement within it (offset ^ (MODEL_MARK_BYTES - 1)),
 * with no other data access between. The pair is the proof that the loads
 * are a mark: a program whose own data later comes to lie where an ended
 * process's region was does not make such pairs by chance. VALUE, below
 * MODEL_MARK_VALUES, is the group's number as the watch numbers them (from
 * 1 in the order the process opened them), or, for MODEL_MARK_JOB, the
 * board's job number.
 */
#ifndef MODEL_MARKS_H
#define MODEL_MARKS_H

enum { MODEL_MARK_BYTES = 0x8000, MODEL_MARK_VALUES = 4096, MODEL_MARK_GREETING_LOADS = 4 };

/* The greeting's offsets within a page: distinct, and in no order a program's loads have. */
enum {
    MODEL_MARK_GREETING_1 = 0x5a7,
    MODEL_MARK_GREETING_2 = 0xa58,
    MODEL_MARK_GREETING_3 = 0x3c1,
    MODEL_MARK_GREETING_4 = 0xc3e
};

enum ModelMarkKind {
    MODEL_MARK_START = 1,  /* the group's leader is enabled: the window opens */
    MODEL_MARK_STOP = 2,   /* ... disabled: it closes */
    MODEL_MARK_RESET = 3,  /* ... reset: its counts start again from 0 */
    MODEL_MARK_WINDOW = 4, /* the watch recorded a window of the group */
    MODEL_MARK_JOB = 5,    /* a process of the board's job VALUE begins */
};

#endif
