/*
 * A program with no C library and no dynamic loader, whose every user-mode
 * instruction is known: its entry loads the loop's count, the loop takes two
 * instructions a pass (the subtract and the branch back), and the exit is
 * three (the status, the call's number and the call). A count of the whole
 * process from its exec to its exit is then 2 * spin_passes + 4 but for
 * what the kernel counts around the exec and the exit.
 */
#define SPIN_PASSES "1000000"

__asm__(".text\n"
        ".arm\n"
        ".global _start\n"
        "_start:\n"
        "    ldr r0, =" SPIN_PASSES "\n"
        "1:  subs r0, r0, #1\n"
        "    bne 1b\n"
        "    mov r0, #0\n"
        "    mov r7, #1\n"
        "    svc #0\n"
        ".ltorg\n");
