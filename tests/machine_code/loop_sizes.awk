# Usage: awk -v fn=NAME -f loop_sizes.awk DISASSEMBLY
#
# Reads a program's disassembly (objdump -d -C --no-show-raw-insn) and
# writes the sizes, in instructions, that the instruction counts of
# function NAME's measured loop are predicted from:
#   size N      the function's instructions (data words of its literal
#               pool left out)
#   loop S E    one line per loop of the nest that holds the innermost
#               loop, outermost first: S instructions from the target of
#               its backward branch to the branch, and E the instructions
#               of its closing test, which run once more when the loop is
#               entered by a jump to that test (0 when it is entered by
#               falling into its first instruction)
#   skip K      for each forward conditional branch inside the innermost
#               loop, the K instructions it jumps over
# A loop is found by its backward branch (b and its conditional forms);
# the innermost is the loop inside the most others. Unlike the loop-shape
# check, which drops padding before comparing shapes, every instruction
# counts here, nops included: each one retires when it runs. A function that is
# missing, or has no loop, makes the script fail.

function target_index(to,    i) {
    for (i = 1; i <= count; i++)
        if (address[i] == to) return i
    return 0
}

BEGIN { inside = 0; count = 0 }

# The function's header: "0000a5c <test_loop>:" or, demangled with its
# parameters, "00000c30 <chase_list(int)>:". Clones are other functions.
/^[0-9a-f]+ <.*>:$/ {
    name = $0
    sub(/^[0-9a-f]+ </, "", name)
    sub(/>:$/, "", name)
    plain = name
    sub(/\(.*$/, "", plain)
    inside = (name == fn || plain == fn)
    next
}
inside && /^$/ { inside = 0; next }
inside && /^ +[0-9a-f]+:\t/ {
    split($0, field, "\t")
    mnemonic = field[2]
    sub(/ .*$/, "", mnemonic)
    if (mnemonic ~ /^\./) next
    count++
    addr = field[1]
    gsub(/[ :]/, "", addr)
    address[count] = addr
    operands = field[3]
    branch_to[count] = ""
    conditional[count] = 0
    if (mnemonic ~ /^b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)?$/ && operands ~ /^[0-9a-f]+ </) {
        to = operands
        sub(/ .*$/, "", to)
        branch_to[count] = to
        conditional[count] = (mnemonic != "b")
    }
}

END {
    if (count == 0) { print "no function " fn > "/dev/stderr"; exit 1 }
    for (i = 1; i <= count; i++) if (branch_to[i] != "") target[i] = target_index(branch_to[i])
    # The loops: a branch to an earlier (or its own) instruction.
    loops = 0
    for (i = 1; i <= count; i++) {
        if (branch_to[i] == "" || target[i] == 0 || target[i] > i) continue
        loops++
        first[loops] = target[i]
        last[loops] = i
    }
    if (loops == 0) { print "no loop in " fn > "/dev/stderr"; exit 1 }
    inner = 0
    for (l = 1; l <= loops; l++) {
        depth[l] = 0
        for (m = 1; m <= loops; m++)
            if (m != l && first[m] <= first[l] && last[l] <= last[m]) depth[l]++
        if (inner == 0 || depth[l] > depth[inner]) inner = l
    }
    print "size", count
    # The nest, outermost first: the loops that hold the innermost one.
    for (d = 0; d <= depth[inner]; d++) {
        for (l = 1; l <= loops; l++) {
            if (depth[l] != d || first[l] > first[inner] || last[inner] > last[l]) continue
            entry = 0
            j = first[l] - 1
            if (j >= 1 && branch_to[j] != "" && !conditional[j] && target[j] > first[l] && target[j] <= last[l])
                entry = last[l] - target[j] + 1
            print "loop", last[l] - first[l] + 1, entry
        }
    }
    for (i = first[inner]; i < last[inner]; i++)
        if (conditional[i] && target[i] > i && target[i] <= last[inner])
            print "skip", target[i] - i - 1
}
