# Usage: awk -v dis=FOLDER -f loop_shapes.awk TABLE
#
# Checks the measured loops of the built programs against a table of their
# expected instructions. FOLDER holds one disassembly per program, named
# PROGRAM.dis (objdump -d -C --no-show-raw-insn). The table's fields are
# separated by two or more spaces; its lines are:
#   comment  C            objdump's comment marker: C and what follows it go
#   ignore   REGEX        instructions dropped before any check (padding)
#   branch   REGEX        a branch to an address that ends its text
#   define   {NAME}  REGEX    a shorthand for the patterns below (and for
#                             later shorthands)
#   in  PROGRAMS  FUNCTION  REGION   the instructions the rows below check
#   step     REGEX  MEANING   the next instruction of the region, in order
#   filler   REGEX  MEANING   allowed between steps (address arithmetic)
#   never    REGEX  MEANING   no instruction of the region may match
# PROGRAMS is a comma-separated list; the function is found by its symbol
# in each. A loop is the stretch from a backward branch's target to the
# branch. REGION is one of:
#   inner     the innermost loop: the one nested deepest, which must be
#             unique; with step rows it must consist of the steps alone
#             (and fillers), in that order
#   pass      every other loop of the function, without the inner loop's
#             instructions
#   function  the whole function
# Every pattern is anchored at both ends and matched against the
# instruction's text with single spaces, comments and symbol annotations
# removed ("ldr r3, [fp, #-16]", "cmpl $0x0,-0x14(%rbp)").
# A step may bind a name: {k=slot} matches what {slot} matches and binds k
# to the text it matched, and {k} in a later step of the block matches
# exactly that text ("ldr {r}, {k=slot}" ... "str {r}, {k}"). Bindings hold
# for one check of one region; a binding stands outside any parentheses.

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

# Replaces every occurrence of the literal text from in s.
function replace_all(s, from, to,    out, at) {
    out = ""
    while ((at = index(s, from)) > 0) {
        out = out substr(s, 1, at - 1) to
        s = substr(s, at + length(from))
    }
    return out s
}

function substitute(pattern,    name) {
    for (name in shorthand)
        pattern = replace_all(pattern, name, shorthand[name])
    return pattern
}

function expand(pattern) {
    return "^" substitute(pattern) "$"
}

# The text as a pattern that matches exactly it.
function quote(text,    out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        out = out (index("\\^$.[]|()*+?{}", c) > 0 ? "\\" : "") c
    }
    return out
}

function hex(h,    i, v) {
    v = 0
    h = tolower(h)
    for (i = 1; i <= length(h); i++)
        v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
    return v
}

function fail(text) {
    print "FAIL: " where ": " text
    failed++
}

# Reads FUNCTION of PROGRAM into ins[1..count] (normalised texts) and
# addr[1..count]; returns 0 when the program or the symbol is missing.
function read_function(program, function_name,    file, line, on, m, name, text, status) {
    count = 0
    on = 0
    file = dis "/" program ".dis"
    while ((status = (getline line < file)) > 0) {
        if (line ~ /^[0-9a-f]+ <.*>:$/) {
            m = line
            sub(/^[0-9a-f]+ </, "", m)
            sub(/>:$/, "", m)
            name = m
            if (index(name, "(") > 0)
                name = substr(name, 1, index(name, "(") - 1)
            on = (name == function_name && (m == name || substr(m, length(name) + 1) ~ /^\([^)]*\)$/))
            continue
        }
        if (!on || line !~ /^ *[0-9a-f]+:\t/)
            continue
        text = line
        sub(/^ *[0-9a-f]+:\t/, "", text)
        if (comment != "" && index(text, comment) > 0)
            text = substr(text, 1, index(text, comment) - 1)
        gsub(/ <[^>]*>/, "", text)
        gsub(/[ \t]+/, " ", text)
        text = trim(text)
        if (text == "" || text ~ /^\./ || text ~ ignore_pattern)
            continue
        m = line
        sub(/^ */, "", m)
        sub(/:.*/, "", m)
        count++
        ins[count] = text
        addr[count] = hex(m)
    }
    close(file)
    if (status < 0) {
        fail("no disassembly of " program " (" file ")")
        return 0
    }
    if (count == 0) {
        fail("no function " function_name " in " program)
        return 0
    }
    return 1
}

# Finds the loops of the function read: loop k runs from instruction
# lo[k] to the backward branch hi[k]. Sets inner to the deepest loop, or to
# 0 (after a failure) when there is none or no single deepest one.
function find_loops(    i, j, k, target, depth, best, ties) {
    loops = 0
    for (i = 1; i <= count; i++) {
        if (ins[i] !~ branch_pattern)
            continue
        target = ins[i]
        sub(/.* /, "", target)
        target = hex(target)
        for (j = 1; j <= i; j++)
            if (addr[j] == target) {
                loops++
                lo[loops] = j
                hi[loops] = i
            }
    }
    inner = 0
    best = -1
    for (k = 1; k <= loops; k++) {
        depth = 0
        for (j = 1; j <= loops; j++)
            if (j != k && lo[j] <= lo[k] && hi[k] <= hi[j])
                depth++
        if (depth > best) {
            best = depth
            inner = k
            ties = 0
        } else if (depth == best)
            ties++
    }
    if (loops == 0) {
        fail("no loop (no backward branch)")
        inner = 0
    } else if (ties > 0) {
        fail((ties + 1) " innermost loops at the same depth, not one")
        inner = 0
    }
}

function show_function(    i) {
    for (i = 1; i <= count; i++)
        printf "  | %x: %s\n", addr[i], ins[i]
}

# Fills the region's instruction list reg[1..region_size].
function select_region(region,    i, k, inside) {
    region_size = 0
    for (i = 1; i <= count; i++) {
        if (region == "function")
            inside = 1
        else if (region == "inner")
            inside = (lo[inner] <= i && i <= hi[inner])
        else {
            inside = 0
            for (k = 1; k <= loops; k++)
                if (lo[k] <= i && i <= hi[k])
                    inside = 1
            if (lo[inner] <= i && i <= hi[inner])
                inside = 0
        }
        if (inside) {
            region_size++
            reg[region_size] = i
        }
    }
}

function is_filler(text,    f) {
    for (f = 1; f <= fillers; f++)
        if (text ~ filler[f])
            return 1
    return 0
}

# Splits the pattern of step s into pieces: "re" a pattern, "bind" a name
# and its shorthand's pattern, "ref" a name that an earlier step binds.
function parse_step(s, pattern,    n, text, token, name, short, binds, k) {
    n = 0
    text = ""
    binds = 0
    while (match(pattern, /\{[^{}]+\}/)) {
        token = substr(pattern, RSTART, RLENGTH)
        text = text substr(pattern, 1, RSTART - 1)
        pattern = substr(pattern, RSTART + RLENGTH)
        name = substr(token, 2, length(token) - 2)
        if (index(name, "=") == 0 && !(name in bound_at)) {
            text = text token
            continue
        }
        piece_kind[s, ++n] = "re"
        piece_re[s, n] = substitute(text)
        text = ""
        n++
        if (index(name, "=") > 0) {
            short = "{" substr(name, index(name, "=") + 1) "}"
            name = substr(name, 1, index(name, "=") - 1)
            if (!(short in shorthand) || ("{" name "}") in shorthand) {
                where = "table line " NR
                fail("binding " token ": " short " must be a shorthand, {" name "} must not")
            }
            piece_kind[s, n] = "bind"
            piece_re[s, n] = "(" shorthand[short] ")"
            bind[++binds] = name
        } else {
            piece_kind[s, n] = "ref"
            piece_step[s, n] = bound_at[name]
        }
        piece_name[s, n] = name
    }
    piece_kind[s, ++n] = "re"
    piece_re[s, n] = substitute(text pattern)
    pieces[s] = n
    for (k = 1; k <= binds; k++)
        bound_at[bind[k]] = s
}

# The pattern of pieces from..to of step s: a binding of this step before
# piece upto stands for the text it bound, a later one for its shorthand.
function piece_pattern(s, from, to, upto,    p, re) {
    re = ""
    for (p = from; p <= to; p++)
        if (piece_kind[s, p] == "ref")
            re = re quote(value[piece_step[s, p], piece_name[s, p]])
        else if (piece_kind[s, p] == "bind" && p < upto)
            re = re quote(value[s, piece_name[s, p]])
        else
            re = re piece_re[s, p]
    return re
}

# Whether text matches step s; if so, binds the step's names to the parts
# of text they matched, from the left.
function step_matches(s, text,    n, p, a, b, found, before, part, after) {
    n = pieces[s]
    if (text !~ ("^" piece_pattern(s, 1, n, 1) "$"))
        return 0
    for (p = 1; p <= n; p++) {
        if (piece_kind[s, p] != "bind")
            continue
        before = "^" piece_pattern(s, 1, p - 1, p) "$"
        part = "^" piece_re[s, p] "$"
        after = "^" piece_pattern(s, p + 1, n, p) "$"
        found = 0
        for (a = 0; a <= length(text) && !found; a++)
            if (substr(text, 1, a) ~ before)
                for (b = length(text); b >= a && !found; b--)
                    if (substr(text, a + 1, b - a) ~ part && substr(text, b + 1) ~ after) {
                        value[s, piece_name[s, p]] = substr(text, a + 1, b - a)
                        found = 1
                    }
    }
    return 1
}

# The names bound by the steps before s, with their texts.
function bindings(s,    t, p, out) {
    out = ""
    for (t = 1; t < s; t++)
        for (p = 1; p <= pieces[t]; p++)
            if (piece_kind[t, p] == "bind")
                out = out (out == "" ? "" : ", ") "{" piece_name[t, p] "} = " value[t, piece_name[t, p]]
    return out
}

# Whether region instructions from i on are steps s.. in order, with
# fillers between them. Failed positions are remembered with the names
# bound on the way there, so the search stays linear for each set of
# bindings; the furthest step reached is kept for the report.
function fit(i, s,    state) {
    state = bindings(s)
    if ((i, s, state) in tried)
        return 0
    tried[i, s, state] = 1
    if (s > reached_step || (s == reached_step && i > reached_at)) {
        reached_step = s
        reached_at = i
        reached_bindings = state
    }
    if (i > region_size)
        return s > steps
    if (s <= steps && step_matches(s, ins[reg[i]]) && fit(i + 1, s + 1))
        return 1
    return is_filler(ins[reg[i]]) && fit(i + 1, s)
}

function check_block(    p, programs, names, i, s, k, ok, key) {
    if (block_programs == "")
        return
    names = split(block_programs, programs, ",")
    for (p = 1; p <= names; p++) {
        where = programs[p] " " block_function " " block_region
        if (!read_function(programs[p], block_function))
            continue
        if (block_region == "function") {
            loops = 0
            inner = 0
        } else {
            find_loops()
            if (inner == 0) {
                show_function()
                continue
            }
        }
        select_region(block_region)
        ok = 1
        for (k = 1; k <= nevers; k++)
            for (i = 1; i <= region_size; i++)
                if (ins[reg[i]] ~ never[k]) {
                    fail("'" ins[reg[i]] "' at " sprintf("%x", addr[reg[i]]) ": " never_meaning[k])
                    ok = 0
                }
        if (steps > 0) {
            for (key in tried)
                delete tried[key]
            reached_step = 0
            reached_at = 0
            reached_bindings = ""
            if (!fit(1, 1)) {
                ok = 0
                if (reached_step > steps)
                    fail("instructions left after the last step, from '" ins[reg[reached_at]] "'")
                else if (reached_at > region_size)
                    fail("the loop ends before step " reached_step ": " step_meaning[reached_step])
                else
                    fail("step " reached_step " (" step_meaning[reached_step] ") expected, found '" ins[reg[reached_at]] "'")
                if (reached_bindings != "")
                    print "  bound: " reached_bindings
                print "  expected steps:"
                for (s = 1; s <= steps; s++)
                    printf "  %2d %s   %s\n", s, step_text[s], step_meaning[s]
                print "  region:"
                for (i = 1; i <= region_size; i++)
                    printf "  | %x: %s\n", addr[reg[i]], ins[reg[i]]
            }
        }
        if (ok) {
            passed++
            printf "ok: %s (%d instructions)\n", where, region_size
        }
    }
}

function start_block(programs, function_name, region,    name) {
    check_block()
    block_programs = programs
    block_function = function_name
    block_region = region
    steps = 0
    fillers = 0
    nevers = 0
    for (name in bound_at)
        delete bound_at[name]
    if (region != "inner" && region != "pass" && region != "function") {
        where = "table line " NR
        fail("unknown region '" region "'")
        block_programs = ""
    }
}

BEGIN {
    failed = 0
    passed = 0
    comment = ""
    ignore_pattern = "^$"
    branch_pattern = "^$"
    block_programs = ""
}

/^[ \t]*(#|$)/ { next }

{
    n = split(trim($0), f, /  +|\t+/)
    kind = f[1]
    if (kind == "comment") comment = f[2]
    else if (kind == "define") shorthand[f[2]] = substitute(f[3])
    else if (kind == "ignore") ignore_pattern = expand(f[2])
    else if (kind == "branch") branch_pattern = expand(f[2])
    else if (kind == "in") start_block(f[2], f[3], f[4])
    else if (kind == "step") {
        steps++
        parse_step(steps, f[2])
        step_text[steps] = f[2]
        step_meaning[steps] = f[3]
    } else if (kind == "filler") {
        fillers++
        filler[fillers] = expand(f[2])
    } else if (kind == "never") {
        nevers++
        never[nevers] = expand(f[2])
        never_meaning[nevers] = f[3]
    } else {
        where = "table line " NR
        fail("unknown row '" kind "'")
    }
}

END {
    check_block()
    printf "%d passed, %d failed\n", passed, failed
    exit failed > 0
}
