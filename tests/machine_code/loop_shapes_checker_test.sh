#!/usr/bin/env bash
# Usage: loop_shapes_checker_test.sh
#
# The loop-shape checker (loop_shapes.awk) over small made-up disassemblies:
# it accepts a loop of exactly its steps and rejects each way a loop can
# differ from its table. Without this, a checker that passes everything
# would pass the programs too.
set -euo pipefail
checker=$(dirname "$0")/loop_shapes.awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# The table every case uses: a counting loop inside a pass loop.
cat >"$work/table" <<'EOF'
comment  @
ignore   nop
define   {to}   [0-9a-f]+
define   {r}    r[0-9]+
branch   b(ne|eq|gt)? {to}
in  demo  spin  inner
  filler  lsl {r}, {r}, #[0-9]+   arithmetic
  step    ldr {r}, \[{r}\]        the load
  step    cmp {r}, #0             the test
  step    bne {to}                the branch back
  never   (mul|moveq) .*          ruled out
in  demo  spin  pass
  never   (ldr|str) .*            a memory access in the pass
EOF

# The function as built; each case edits it with a sed script.
cat >"$work/spin.dis" <<'EOF'

demo:     file format elf32-littlearm

Disassembly of section .text:

00001000 <spin(int)>:
    1000:	mov	r2, #0
    1004:	mov	r3, r0	@ the head
    1008:	ldr	r3, [r3]
    100c:	cmp	r3, #0	@ 0x0
    1010:	bne	1008 <spin(int)+0x8>
    1014:	add	r2, r2, #1
    1018:	cmp	r1, r2
    101c:	bne	1004 <spin(int)+0x4>
    1020:	bx	lr
    1024:	.word	0x00005464

00001028 <other>:
    1028:	bx	lr
EOF

# check NAME STATUS TEXT SED [TABLE]: the checker's exit status and a line
# of its output, for the function edited by SED.
check() {
    local name=$1 status=$2 text=$3 edit=$4 table=${5:-$work/table} got=0
    mkdir -p "$work/$name"
    sed "$edit" "$work/spin.dis" >"$work/$name/demo.dis"
    awk -v dis="$work/$name" -f "$checker" "$table" >"$work/$name/out" 2>&1 || got=$?
    if [[ $got == "$status" ]] && grep -qF -- "$text" "$work/$name/out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name: status $got (expected $status), output without '$text':"
        sed 's/^/  | /' "$work/$name/out"
    fi
}

check as_built 0 "ok: demo spin inner (3 instructions)" ""
check filler_between_steps 0 "ok: demo spin inner (4 instructions)" \
    '/1008:/a\    100a:\tlsl\tr3, r3, #2'
check padding_ignored 0 "ok: demo spin inner (3 instructions)" '/1008:/a\    100a:\tnop'
check extra_instruction 1 "step 3 (the branch back) expected, found 'add r4, r4, #1'" \
    '/1010:/i\    100e:\tadd\tr4, r4, #1'
check extra_step 1 "step 2 (the test) expected, found 'ldr r3, [r3]'" \
    '/1008:/a\    100a:\tldr\tr3, [r3]'
check missing_step 1 "step 2 (the test) expected, found 'bne 1008'" '/100c:/d'
check steps_out_of_order 1 "step 1 (the load) expected, found 'cmp r3, #0'" \
    's/1008:\tldr\tr3, \[r3\]/1008:\tcmp\tr3, #0/; s/100c:\tcmp\tr3, #0.*/100c:\tldr\tr3, [r3]/'
check wrong_branch 1 "step 3 (the branch back) expected, found 'bgt 1008'" \
    's/1010:\tbne/1010:\tbgt/'
check ruled_out 1 "'moveq r4, #1' at 100e: ruled out" \
    '/100c:/a\    100e:\tmoveq\tr4, #1'
check access_in_pass 1 "'str r2, [r1]' at 1016: a memory access in the pass" \
    '/1014:/a\    1016:\tstr\tr2, [r1]'
check access_after_loops 0 "ok: demo spin pass" '/1020:/i\    101e:\tstr\tr2, [r1]'
check no_loop 1 "no loop (no backward branch)" '/1010:/d; /101c:/d'
check two_innermost 1 "2 innermost loops at the same depth, not one" \
    '/1014:/a\    1016:\tbne\t1014 <spin(int)+0x14>'
check no_function 1 "no function spin in demo" 's/<spin(int)>:/<spin(int) [clone .constprop.0]>:/'

# A table that expects more of the loop than it holds.
sed '/the branch back/a\  step    add {r}, {r}, #1        one more step' "$work/table" >"$work/longer"
check loop_too_short 1 "the loop ends before step 4: one more step" "" "$work/longer"

# A table that binds the loaded register, which the test must read; a load
# may also stand between the steps, so the binding is found by search.
cat >"$work/bound" <<'EOF'
comment  @
define   {to}   [0-9a-f]+
define   {r}    r[0-9]+
branch   b(ne|eq|gt)? {to}
in  demo  spin  inner
  filler  ldr {r}, \[{r}\]        another load
  step    ldr {v=r}, \[{r}\]      the load
  step    cmp {v}, #0             the test of the loaded value
  step    bne {to}                the branch back
EOF
check bound_text_recurs 0 "ok: demo spin inner (3 instructions)" "" "$work/bound"
check bound_text_differs 1 "step 2 (the test of the loaded value) expected, found 'cmp r4, #0'" \
    's/100c:\tcmp\tr3/100c:\tcmp\tr4/' "$work/bound"
check bound_by_the_later_load 0 "ok: demo spin inner (4 instructions)" \
    '/1008:/a\    100a:\tldr\tr4, [r3]
s/100c:\tcmp\tr3/100c:\tcmp\tr4/' "$work/bound"

echo "$passed passed, $failed failed"
((failed == 0))
