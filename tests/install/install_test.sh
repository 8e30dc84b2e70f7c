#!/usr/bin/env bash
# Usage: install_test.sh CASE...   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_EMULATOR, SUITE_OBJDUMP, INSTALL_SOURCE,
# INSTALL_MULTIARCH, INSTALL_CC, INSTALL_CXX, INSTALL_TOOLCHAIN, CMAKE and
# CPACK)
#
# The installed suite. Cases:
#   install   cmake --install into a staging prefix: every file in the GNU
#             and multiarch folders and nothing else, the commands linked
#             to the installed programs, the objects built for this build's
#             machine, the CMake and pkg-config files free of build and
#             source paths, and pkg-config's answers
#   runner    the installed runner running an installed program under the
#             installed stand-in (a native build)
#   example   the example as the staged prefix ships it (the tree's
#             examples/, plain files), copied out of its documents and built
#             against the prefix through the CMake package and through
#             pkg-config, in C++ and in C: its measured loop in the machine
#             code of all four, and their whole output under the stand-in
#   packages  the Debian packages CPack makes: their files, fields and
#             dependencies, their copyright files and changelogs, and the
#             example the development package ships, copied out and built
#             against the unpacked package
#   lintian   Debian's lintian on the packages: no error
# install_emulated_test.sh sources this script for its helpers.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_data_access.sh"

: "${INSTALL_SOURCE:?INSTALL_SOURCE must name the source tree}"
: "${INSTALL_MULTIARCH:?INSTALL_MULTIARCH must name the multiarch tuple}"
: "${INSTALL_CC:?INSTALL_CC must name the C compiler}"
: "${INSTALL_CXX:?INSTALL_CXX must name the C++ compiler}"
: "${SUITE_OBJDUMP:?SUITE_OBJDUMP must name the build objdump}"
: "${CMAKE:?CMAKE must name cmake}"
: "${CPACK:?CPACK must name cpack}"
INSTALL_TOOLCHAIN=${INSTALL_TOOLCHAIN-}
here=$(cd "$(dirname "$0")" && pwd)
build=${SUITE_BIN%/programs}

# The layout under a prefix: the headers' folder of their own, Debian's
# multiarch folder for the libraries, and the programs' folder that the
# runner reads like a build.
include_dir=include/cortex-a72-counting
libdir=lib/$INSTALL_MULTIARCH
package_dir=$libdir/cmake/CortexA72Counting
suite_dir=libexec/cortex-a72-counting
man_dir=share/man/man1
dev_package=libcortex-a72-counting-dev
programs_package=cortex-a72-counting
# Where the development package ships the example, under the prefix.
examples_doc=share/doc/$dev_package/examples

# The example's flags for a build by pkg-config, as its sources give them.
example_flags=(-O2 -fno-unroll-loops -fno-tree-vectorize)
# The four builds of the example: through the CMake package, and through
# pkg-config.
examples=(array_sum array_sum_c array_sum_pkg array_sum_c_pkg)

# What `file` says of an object built for this build's machine.
case $INSTALL_MULTIARCH in
x86_64-linux-gnu) machine="x86-64" ;;
arm-linux-gnueabihf) machine="ARM, EABI5" ;;
*) machine="" ;;
esac

# ---- what a prefix holds ----

# development_files and program_files print the files an installed prefix
# holds, relative to it, a link as "PATH -> TARGET"; the exported targets'
# file of the build's configuration as ...Targets-CONFIG.cmake. Each
# package's documents are in its own folder, the development package's with
# every file of the tree's examples folder, and every command in bin has
# its manual page.
development_files() {
    local file
    printf "$include_dir/%s\n" pe_assist.h pe_cortex_a72.h pe_recipes.h
    printf "$libdir/%s\n" libpe_assist.a libpe_cortex_a72.a pkgconfig/pe_assist.pc pkgconfig/pe_cortex_a72.pc
    printf "$package_dir/CortexA72Counting%s.cmake\n" Config ConfigVersion Targets Targets-CONFIG
    printf "share/doc/$dev_package/%s\n" copyright changelog.Debian.gz
    for file in "$INSTALL_SOURCE"/examples/*; do echo "$examples_doc/${file##*/}"; done
}
program_files() {
    local program
    printf "$suite_dir/%s\n" suite_programs.txt programs/build_info.json programs/build_commit.txt \
        perf_stand_in/libperf_stand_in.so tools/libperf_watch.so tools/libperf_watch_model.so board/script_help.sh \
        board/packages.sh board/packages.txt
    # The board's own files, every one of the tree's board folder.
    for program in "$INSTALL_SOURCE"/board/*; do echo "$suite_dir/board/${program##*/}"; done
    printf "share/doc/$programs_package/%s\n" copyright changelog.Debian.gz
    for program in $(suite_program_names); do
        echo "$suite_dir/programs/$program"
        echo "bin/$program -> ../$suite_dir/programs/$program"
        echo "$man_dir/$program.1.gz"
    done
    for program in $(suite_tool_names); do
        echo "$suite_dir/tools/$program"
        echo "bin/$program -> ../$suite_dir/tools/$program"
        echo "$man_dir/$program.1.gz"
    done
}

# suite_tool_names prints the tools that have a command in bin.
suite_tool_names() {
    echo counter_check suite_runner whole_count
}

# suite_program_names prints the build's programs, from its list.
suite_program_names() {
    awk '{ print $1 }' "$build/suite_programs.txt"
}

# listed prints its input sorted, the targets' file of any configuration
# under its placeholder name.
listed() {
    sed -E 's/(CortexA72CountingTargets)-[a-z]+\.cmake$/\1-CONFIG.cmake/' | LC_ALL=C sort
}

# prefix_listing DIR prints the files and links under DIR like the lists
# above.
prefix_listing() {
    find "$1" ! -type d \( -type l -printf '%P -> %l\n' -o -printf '%P\n' \) | listed
}

# package_listing DEB prints the files and links of a package under /usr
# like the lists above; any other path shows whole.
package_listing() {
    dpkg-deb --contents "$1" |
        awk '{ for (i = 6; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "\n") }' |
        sed -e '/\/$/d' -e 's|^\./usr/||' | listed
}

# stage_install PREFIX installs the build into PREFIX.
stage_install() {
    if "$CMAKE" --install "$build" --prefix "$1" >"$SUITE_TMP/install.log" 2>&1; then
        suite_pass "cmake --install --prefix (staging)"
    else
        suite_fail "cmake --install --prefix (staging)"
        sed 's/^/  | /' "$SUITE_TMP/install.log"
        suite_finish
    fi
}

# expect_machine LABEL FILE... checks that every file is an object of this
# build's machine: an executable or library, or the first member of an
# archive.
expect_machine() {
    local label=$1 file kind bad=0
    shift
    for file in "$@"; do
        if [[ $file == *.a ]]; then
            kind=$(ar p "$file" | file -b -)
        else
            kind=$(file -b -L "$file")
        fi
        if [[ $kind != ELF*"$machine"* ]]; then
            ((bad)) || suite_fail "$label: objects for $machine"
            bad=1
            echo "  ${file##*/}: $kind"
        fi
    done
    ((bad)) || suite_pass "$label: objects for $machine"
}

# expect_no_text LABEL TEXT FILE... checks that no file holds TEXT.
expect_no_text() {
    local label=$1 text=$2 found
    shift 2
    if found=$(grep -l -F -- "$text" "$@"); then
        suite_fail "$label"
        echo "  $text in: $found"
    else
        suite_pass "$label"
    fi
}

# expect_manual_pages PREFIX checks the manual page of every command in
# PREFIX/bin: compressed as Debian compresses them (gzip -9, with no name or
# time in its header), groff's every warning silent on it, and its NAME
# line naming its own command.
expect_manual_pages() {
    local page name command warnings whatis
    local -a bad_gzip=() warned=() misnamed=()
    for command in "$1"/bin/*; do
        name=${command##*/}
        page=$1/$man_dir/$name.1.gz
        [[ -f $page ]] || continue
        # The header: the method, no flags (so no name), no time, the most
        # compression (XFL 2).
        [[ $(od -An -tx1 -N10 "$page" | tr -d ' \n') == 1f8b0800000000000203 ]] || bad_gzip+=("$name")
        warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1)
        if [[ -n $warnings ]]; then
            warned+=("$name")
            sed "s/^/  $name: /" <<<"$warnings"
        fi
        whatis=$(lexgrog "$page" 2>&1)
        [[ $whatis == "$page: \"$name - "* ]] || misnamed+=("$name ($whatis)")
    done
    expect_eq "the manual pages not compressed as gzip -9n" "" "${bad_gzip[*]}"
    expect_eq "the manual pages with groff's warnings" "" "${warned[*]}"
    expect_eq "the manual pages whose NAME line names another command" "" "${misnamed[*]}"
}

# expect_options_in_pages PREFIX checks that each tool's manual page under
# PREFIX tells every option its usage lines (--help) name.
expect_options_in_pages() {
    local tool option text
    local -a emulator missing=()
    read -ra emulator <<<"$SUITE_EMULATOR"
    for tool in $(suite_tool_names); do
        text=$(zcat "$1/$man_dir/$tool.1.gz" | groff -man -Tascii -P-cbou 2>/dev/null)
        for option in $("${emulator[@]}" "$1/bin/$tool" --help | grep -o -- '--[a-z-]*' | sort -u); do
            [[ $text == *"$option"* ]] || missing+=("$tool $option")
        done
    done
    expect_eq "the tools' options that their manual pages do not tell" "" "${missing[*]}"
}

# pc_query PREFIX SYSROOT ARGS... asks pkg-config about the files under
# PREFIX alone, their paths under SYSROOT (empty: as they stand), and
# prints its words, of every line, one space apart.
pc_query() {
    local prefix=$1 sysroot=$2
    local -a words
    shift 2
    read -ra words < <(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot" pkg-config "$@" | tr '\n' ' ')
    echo "${words[*]}"
}

# ---- the example ----

# build_examples PREFIX OUT [SYSROOT [SOURCE]] builds the example of
# SOURCE (the tree's examples/ by default) into OUT/bin: array_sum and
# array_sum_c through the CMake package under PREFIX, array_sum_pkg and
# array_sum_c_pkg with its pkg-config files (their paths under SYSROOT, for
# files unpacked away from the prefix they name).
build_examples() {
    local prefix=$1 out=$2 sysroot=${3-} source=${4:-$INSTALL_SOURCE/examples} log=$2/build.log found
    local -a toolchain=() flags
    [[ -z $INSTALL_TOOLCHAIN ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$INSTALL_TOOLCHAIN")
    mkdir -p "$out/bin"
    if "$CMAKE" -S "$source" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" \
        >"$log" 2>&1 && "$CMAKE" --build "$out/cmake" >>"$log" 2>&1; then
        suite_pass "the example built through the CMake package"
        cp "$out/cmake/array_sum" "$out/cmake/array_sum_c" "$out/bin/"
    else
        suite_fail "the example built through the CMake package"
        sed 's/^/  | /' "$log"
    fi
    found=$(sed -n 's/^CortexA72Counting_DIR:PATH=//p' "$out/cmake/CMakeCache.txt" 2>/dev/null)
    expect_eq "the CMake package found" "$prefix/$package_dir" "$found"

    read -ra flags <<<"$(pc_query "$prefix" "$sysroot" --cflags --libs pe_cortex_a72)"
    if "$INSTALL_CXX" "${example_flags[@]}" "$source/array_sum.cpp" -o "$out/bin/array_sum_pkg" \
        "${flags[@]}" >"$log" 2>&1 && "$INSTALL_CC" "${example_flags[@]}" "$source/array_sum.c" \
        -o "$out/bin/array_sum_c_pkg" "${flags[@]}" >>"$log" 2>&1; then
        suite_pass "the example built with pkg-config (${flags[*]})"
    else
        suite_fail "the example built with pkg-config (${flags[*]})"
        sed 's/^/  | /' "$log"
    fi
}

# shipped_examples DOCS COPY checks the example as a prefix ships it in
# DOCS (its documents' examples folder): the tree's examples/ file for
# file, each a plain file that no one may execute, as Debian ships
# examples; then copies it to COPY, a folder with nothing of the tree or
# the prefix beside it, as a user would before building it.
shipped_examples() {
    local docs=$1 copy=$2 file
    local -a differ=() executable=()
    [[ -d $docs ]] || { suite_fail "the example shipped in $docs"; suite_finish; }
    for file in "$INSTALL_SOURCE"/examples/*; do
        cmp -s "$file" "$docs/${file##*/}" || differ+=("${file##*/}")
    done
    expect_eq "the shipped example's files that differ from the tree's" "" "${differ[*]}"
    mapfile -t executable < <(find "$docs" ! -type d \( ! -type f -o -perm /111 \) -printf '%P\n' | LC_ALL=C sort)
    expect_eq "the shipped example's files that are not plain or may be executed" "" "${executable[*]}"
    mkdir -p "${copy%/*}"
    cp -R "$docs" "$copy"
}

# loop_shape_table prints the table (see loop_shapes.awk) of the example's
# measured loop in the four builds, for this build's machine: the steps of
# sum_array's one loop, as examples/array_sum.cpp describes them.
loop_shape_table() {
    local programs
    programs=$(IFS=,; echo "${examples[*]}")
    case $INSTALL_MULTIARCH in
    x86_64-linux-gnu)
        cat <<EOF
comment  #
define   {to}      [0-9a-f]+
ignore   (cs |data16 )*nop[a-z]*( .*)?
branch   j[a-z]+ {to}
define   {r64}     %r[a-z0-9]+
define   {r32}     %(e[a-z]+|r[0-9]+d)
in  $programs  sum_array  inner
  step    mov \({r64},{r64},4\),{r32}     the element loaded
  step    (cltq|movslq {r32},{r64})       its sign extended to 64 bits
  step    add \\\$0x1,{r64}                 the index step
  step    add {r64},{r64}                 the add into the sum
  step    cmp {r64},{r64}                 the index compared with the count
  step    jl {to}                         the branch back
in  $programs  sum_array  pass
  never   .+                              another loop
in  $programs  sum_array  function
  never   .*%[xyz]mm.*                    vector code
EOF
        ;;
    arm-linux-gnueabihf)
        # The cross compiler's default, as the board's own compiler
        # builds: Thumb-2, whose instructions may carry a width (.n, .w).
        cat <<EOF
comment  @
ignore   nop(\.[nw])?
define   {to}      [0-9a-f]+
branch   b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)?(\.[nw])? {to}
define   {r}       (r[0-9]|r1[0-2]|fp|ip|sp|lr)
in  $programs  sum_array  inner
  step    ldr(\.w)? {r}, \[{r}, #4\]!           the element loaded, its pointer stepped
  step    adds(\.w)? {r}, {r}, {r}              the add into the sum: low words
  step    adds?(\.w)? {r}, ({r}, )?#1           the index step
  step    adc(\.w)? {r}, {r}, {r}, asr #31      high words, with the carry and the element's sign
  step    cmp(\.w)? {r}, {r}                    the index compared with the count
  step    blt(\.[nw])? {to}                     the branch back
in  $programs  sum_array  pass
  never   .+                                    another loop
in  $programs  sum_array  function
  never   v[a-z0-9.]+ .*                        vector or floating-point code
EOF
        ;;
    esac
}

# check_loop_shapes DIR checks the measured loop of the four builds in DIR.
check_loop_shapes() {
    local dis=$SUITE_TMP/dis name report
    if [[ -z $machine ]]; then
        suite_skip "the example's loop" "no table of its instructions for $INSTALL_MULTIARCH"
        return
    fi
    mkdir -p "$dis"
    for name in "${examples[@]}"; do
        "$SUITE_OBJDUMP" -d -C --no-show-raw-insn "$1/$name" >"$dis/$name.dis"
    done
    loop_shape_table >"$SUITE_TMP/loop_shapes.txt"
    if report=$(awk -v dis="$dis" -f "$here/../machine_code/loop_shapes.awk" "$SUITE_TMP/loop_shapes.txt"); then
        suite_pass "the example's measured loop in the machine code of the four builds"
    else
        suite_fail "the example's measured loop in the machine code of the four builds"
    fi
    sed 's/^/  /' <<<"$report"
}

# example_output N LOCALE writes the example's output for N elements, the
# clock masked, the report as LOCALE writes it: the sum of 0..N-1, then the
# clock line, which comes before the report takes the locale.
example_output() {
    printf 'Elements: %s\nSum: %s\n' "$1" "$(($1 * ($1 - 1) / 2))"
    echo 'Clock() time: #.### sec (0.000001 resolution)'
    data_access_report | in_locale "$2"
}

# run_examples DIR runs the four builds in DIR under the stand-in: complete
# runs in three locales from the smallest to the largest array, counts it
# must refuse before writing anything, a refused leader after its first
# line, and a report that cannot be written.
run_examples() {
    local name program
    local usage="usage: array_sum [ELEMENTS]   (a whole number from 1 to 16777216)"
    for name in "${examples[@]}"; do
        program=$1/$name
        suite_table "$program" \
            "en_US.UTF-8|||0|example_output 1000000 en_US.UTF-8" \
            "de_DE.UTF-8||1000|0|example_output 1000 de_DE.UTF-8" \
            "||1|0|example_output 1 POSIX" \
            "||16777216|0|example_output 16777216 POSIX" \
            "||0|2||$usage" \
            "||16777217|2||$usage" \
            "||12abc|2||$usage" \
            "||' 12'|2||$usage" \
            "||+12|2||$usage" \
            "||''|2||$usage" \
            "||99999999999999999999|2||$usage" \
            "||12 12|2||$usage" \
            "|#1=EACCES|10|1|echo 'Elements: 10'|peAddLeader: Permission denied|Error opening leader 8"
        SUITE_LOST_STDOUT=full suite_run "$program" 10
        expect_eq "$name > /dev/full: exit status" 1 "$SUITE_STATUS"
        expect_lines "$name > /dev/full: standard error" "$SUITE_ERR" \
            "array_sum: cannot write its standard output: No space left on device"
    done
}

# ---- the cases ----

case_install() {
    local stage=$SUITE_TMP/stage name
    stage_install "$stage"
    prefix_listing "$stage" >"$SUITE_TMP/staged.txt"
    expect_file_eq "the staged files" "$SUITE_TMP/staged.txt" < <({ development_files; program_files; } | listed)
    local -a missing=()
    for name in $(suite_program_names) $(suite_tool_names); do
        [[ -x $stage/bin/$name ]] || missing+=("$name")
    done
    expect_eq "the commands in bin that lead to no installed program" "" "${missing[*]}"
    expect_manual_pages "$stage"
    expect_options_in_pages "$stage"
    local -a differ=()
    for name in pe_assist.h pe_cortex_a72.h pe_recipes.h; do
        cmp -s "$INSTALL_SOURCE/counters/$name" "$stage/$include_dir/$name" || differ+=("$name")
    done
    expect_eq "the staged headers that differ from the libraries' own" "" "${differ[*]}"
    local -a objects=()
    for name in $(suite_program_names); do objects+=("$stage/$suite_dir/programs/$name"); done
    expect_machine "the staged programs, tools and libraries" "${objects[@]}" "$stage/$suite_dir"/tools/* \
        "$stage/$suite_dir"/perf_stand_in/*.so "$stage/$libdir"/*.a

    # The installed suite finds everything from its own place: no program,
    # tool or script of it names the build or the source folder.
    local -a suite_files=("${objects[@]}" "$stage/$suite_dir"/tools/* "$stage/$suite_dir"/perf_stand_in/*.so
        "$stage/$suite_dir"/board/*)
    expect_no_text "the installed programs, tools and scripts name no build folder" "$build" "${suite_files[@]}"
    expect_no_text "the installed programs, tools and scripts name no source folder" "$INSTALL_SOURCE" \
        "${suite_files[@]}"
    local -a board_differ=()
    local file source
    for file in "$INSTALL_SOURCE"/board/* script_help.sh packages.sh packages.txt; do
        name=${file##*/}
        source=$INSTALL_SOURCE/board/$name
        [[ -e $source ]] || source=$INSTALL_SOURCE/scripts/$name
        cmp -s "$source" "$stage/$suite_dir/board/$name" || board_differ+=("$name")
    done
    expect_eq "the installed board scripts that differ from the tree's" "" "${board_differ[*]}"

    local -a dev_files=("$stage/$package_dir"/*.cmake "$stage/$libdir"/pkgconfig/*.pc)
    expect_no_text "the CMake and pkg-config files name no build folder" "$build" "${dev_files[@]}"
    expect_no_text "the CMake and pkg-config files name no source folder" "$INSTALL_SOURCE" "${dev_files[@]}"
    # The CMake files find the prefix from their own place; the pkg-config
    # files name it once, and everything else from it.
    expect_no_text "the CMake files do not name the prefix" "$stage" "$stage/$package_dir"/*.cmake
    expect_eq "pkg-config --cflags --libs pe_cortex_a72" "-I$stage/$include_dir -L$stage/$libdir -lpe_cortex_a72 -lpe_assist" \
        "$(pc_query "$stage" "" --cflags --libs pe_cortex_a72)"
    expect_eq "pkg-config --cflags --libs pe_assist" "-I$stage/$include_dir -L$stage/$libdir -lpe_assist" \
        "$(pc_query "$stage" "" --cflags --libs pe_assist)"
    expect_eq "pe_assist.pc: the prefix" "prefix=$stage" "$(grep '^prefix=' "$stage/$libdir/pkgconfig/pe_assist.pc")"
    local version
    version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$stage/$package_dir/CortexA72CountingConfigVersion.cmake")
    expect_eq "pkg-config's versions are the CMake package's" "$version $version" \
        "$(pc_query "$stage" "" --modversion pe_cortex_a72 pe_assist)"
}

# The runner finds the programs, the check and the stand-in in the
# installed folder as it finds them in a build. It starts programs, which
# qemu's user mode cannot follow: a native build only.
case_runner() {
    local stage=$SUITE_TMP/stage
    stage_install "$stage"
    suite_capture "$stage/bin/suite_runner" run --where stand-in --out "$SUITE_TMP/runs" link_hop 32
    expect_eq "the installed runner: exit status" 0 "$SUITE_STATUS"
    local results
    results=$(echo "$SUITE_TMP"/runs/*/)
    # The installed watch tells that its window ran whole.
    expect_eq "the installed runner: link_hop's instructions under the installed stand-in" \
        "link_hop,32,,Instructions,4:0x8,count,1,5000000000,whole,1.0000,,,," \
        "$(grep ',Instructions,4:0x8,count,1,' "$results/results.csv" | cut -d, -f1,2,4-)"
    expect_eq "the installed runner: the installed check's verdict on link_hop" 1 \
        "$(grep -c '^  link_hop: ' "$results/preflight.txt")"
    # Installed, no Arm build lies beside it, so the board needs one named.
    suite_capture "$stage/bin/suite_runner" run --where board --out "$SUITE_TMP/runs" link_hop 32
    expect_eq "the installed runner on the board without --arm-build: exit status" 2 "$SUITE_STATUS"
    expect_eq "the installed runner on the board without --arm-build: its message" \
        "suite_runner: --where board needs --arm-build DIR, the Arm build whose programs the board runs: an installed runner has none beside it" \
        "$(head -n 1 "$SUITE_ERR")"
    expect_eq "the installed runner on the board without --arm-build: no results folder" 1 \
        "$(find "$SUITE_TMP/runs" -mindepth 1 -maxdepth 1 | wc -l)"
}

case_example() {
    local stage=$SUITE_TMP/stage
    stage_install "$stage"
    shipped_examples "$stage/$examples_doc" "$SUITE_TMP/copied/examples"
    build_examples "$stage" "$SUITE_TMP/example" "" "$SUITE_TMP/copied/examples"
    check_loop_shapes "$SUITE_TMP/example/bin"
    run_examples "$SUITE_TMP/example/bin"
}

# The Debian architecture of this build's packages, by dpkg's own table.
debian_architecture() {
    dpkg-architecture -t "$INSTALL_MULTIARCH" -q DEB_HOST_ARCH 2>/dev/null
}

# The package that holds each library the programs may need.
declare -A soname_package=(["libc.so.6"]=libc6 ["libm.so.6"]=libc6 ["libgcc_s.so.1"]=libgcc-s1
    ["libstdc++.so.6"]=libstdc++6)

# expect_dependencies DEB ROOT checks the Depends field of the programs'
# package, unpacked at ROOT: a plain package for every library its ELF
# files need (no cross toolchain's package, no architecture qualifier),
# and libc6 at least at the version of the newest C library symbol they
# use.
expect_dependencies() {
    local depends soname package file newest minimum bad=0
    local -A needed=()
    depends=$(dpkg-deb --field "$1" Depends)
    while read -r file; do
        for soname in $("$SUITE_OBJDUMP" -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
            package=${soname_package[$soname]-}
            if [[ -z $package ]]; then
                suite_fail "${file##*/} needs $soname: a library of no package known here"
                bad=1
            else
                needed[$package]=1
            fi
        done
    done < <(find "$2" -type f -exec sh -c 'file -b "$1" | grep -q ^ELF' sh {} \; -print)
    for package in "${!needed[@]}"; do
        if [[ ", $depends," != *", $package "* && ", $depends," != *", $package,"* ]]; then
            suite_fail "the programs' package depends on $package"
            bad=1
        fi
    done
    if [[ $depends == *-cross* || $depends == *:* ]]; then
        suite_fail "the programs' package names no cross or qualified package"
        bad=1
    fi
    newest=$(find "$2" -type f -exec "$SUITE_OBJDUMP" -T {} \; 2>/dev/null | grep -o 'GLIBC_[0-9.]*' |
        sed 's/GLIBC_//' | sort -V | tail -n 1)
    minimum=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
    if [[ -z $minimum ]] || ! dpkg --compare-versions "$minimum" ge "$newest"; then
        suite_fail "the programs' package needs libc6 (>= $newest)"
        bad=1
    fi
    ((bad)) || suite_pass "the programs' package depends on what its files need ($depends)"
    echo "  Depends: $depends"
}

# make_packages OUT runs CPack into OUT and sets dev and programs to the
# two packages it made for this build's architecture, arch.
make_packages() {
    local out=$1 deb
    arch=$(debian_architecture)
    if ! "$CPACK" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$SUITE_TMP/cpack.log" 2>&1; then
        suite_fail "cpack -G DEB"
        sed 's/^/  | /' "$SUITE_TMP/cpack.log"
        suite_finish
    fi
    dev=$(echo "$out/${dev_package}"_*_"$arch".deb)
    programs=$(echo "$out/${programs_package}"_*_"$arch".deb)
    for deb in "$dev" "$programs"; do
        [[ -f $deb ]] || { suite_fail "cpack made $deb"; suite_finish; }
    done
    expect_eq "the packages CPack made" 2 "$(find "$out" -maxdepth 1 -name '*.deb' | wc -l)"
}

# expect_package_documents DEB ROOT checks the copyright file and the
# changelog of the package DEB, unpacked at ROOT: the copyright file in
# Debian's machine-readable format with LICENSE's holder and terms, the
# changelog's latest entry of the package's version and maintainer, and
# the maintainer a name and an address.
expect_package_documents() {
    local deb=$1 docs package version maintainer terms
    package=$(dpkg-deb --field "$deb" Package)
    version=$(dpkg-deb --field "$deb" Version)
    maintainer=$(dpkg-deb --field "$deb" Maintainer)
    docs=$2/usr/share/doc/$package
    expect_eq "$package: its copyright file's format" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -n 1 "$docs/copyright")"
    expect_eq "$package: its copyright holder, LICENSE's" \
        "Copyright: $(sed -n 's/^Copyright (c) //p' "$INSTALL_SOURCE/LICENSE")" "$(grep '^Copyright: ' "$docs/copyright")"
    # The licence's terms are the continuation lines of its License field.
    terms=$(sed -n '/^License: Expat$/,/^[^ ]/{/^ /p}' "$docs/copyright" | sed -e 's/^ //' -e 's/^\.$//')
    expect_eq "$package: its copyright file's terms, LICENSE's" \
        "$(sed -n '/^Permission is hereby granted/,$p' "$INSTALL_SOURCE/LICENSE")" "$terms"
    zcat "$docs/changelog.Debian.gz" >"$SUITE_TMP/$package.changelog"
    expect_eq "$package: its changelog's latest entry" "$version|$maintainer" \
        "$(dpkg-parsechangelog -l "$SUITE_TMP/$package.changelog" -S Version)|$(dpkg-parsechangelog -l "$SUITE_TMP/$package.changelog" -S Maintainer)"
    if [[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]]; then
        suite_pass "$package: its maintainer, a name and an address ($maintainer)"
    else
        suite_fail "$package: its maintainer, a name and an address ($maintainer)"
    fi
}

case_packages() {
    local out=$SUITE_TMP/packages arch deb dev programs
    make_packages "$out"

    package_listing "$dev" >"$SUITE_TMP/dev.txt"
    package_listing "$programs" >"$SUITE_TMP/programs.txt"
    expect_file_eq "the development package's files" "$SUITE_TMP/dev.txt" < <(development_files | listed)
    expect_file_eq "the programs' package's files" "$SUITE_TMP/programs.txt" < <(program_files | listed)
    for deb in "$dev" "$programs"; do
        expect_eq "${deb##*/}: its architecture" "$arch" "$(dpkg-deb --field "$deb" Architecture)"
    done
    expect_eq "the development package: its dependencies" "libc6-dev | libc-dev" "$(dpkg-deb --field "$dev" Depends)"

    local root=$SUITE_TMP/root
    dpkg-deb -x "$dev" "$root"
    dpkg-deb -x "$programs" "$SUITE_TMP/programs_root"
    expect_dependencies "$programs" "$SUITE_TMP/programs_root"
    expect_package_documents "$dev" "$root"
    expect_package_documents "$programs" "$SUITE_TMP/programs_root"
    expect_manual_pages "$SUITE_TMP/programs_root/usr"
    expect_machine "the packaged programs, tools and libraries" "$SUITE_TMP/programs_root/usr/$suite_dir"/tools/* \
        "$SUITE_TMP/programs_root/usr/$suite_dir"/programs/link_hop "$root/usr/$libdir"/*.a

    local -a dev_files=("$root/usr/$package_dir"/*.cmake "$root/usr/$libdir"/pkgconfig/*.pc)
    expect_no_text "the packaged CMake and pkg-config files name no build folder" "$build" "${dev_files[@]}"
    expect_no_text "the packaged CMake and pkg-config files name no source folder" "$INSTALL_SOURCE" "${dev_files[@]}"
    local pc
    for pc in "$root/usr/$libdir"/pkgconfig/*.pc; do
        expect_eq "the packaged ${pc##*/}: its prefix" "prefix=/usr" "$(grep '^prefix=' "$pc")"
    done

    # The unpacked package is a prefix of its own: the CMake package finds
    # itself there, and pkg-config with the unpacked folder as its sysroot;
    # the example is the one the package ships.
    shipped_examples "$root/usr/$examples_doc" "$SUITE_TMP/copied/examples"
    build_examples "$root/usr" "$SUITE_TMP/example" "$root" "$SUITE_TMP/copied/examples"
    local name
    for name in "${examples[@]}"; do
        suite_table "$SUITE_TMP/example/bin/$name" "en_US.UTF-8||4096|0|example_output 4096 en_US.UTF-8"
    done
}

# Debian's lintian on both packages: every tag it gives is shown, and an
# error (an E: line, or lintian's own failure) fails.
case_lintian() {
    local out=$SUITE_TMP/packages arch dev programs status=0
    if ! command -v lintian >/dev/null; then
        suite_skip "lintian on the packages" "no lintian here (scripts/setup.sh installs it)"
        return
    fi
    make_packages "$out"
    lintian "$dev" "$programs" >"$SUITE_TMP/lintian.txt" 2>&1 || status=$?
    sed 's/^/  | /' "$SUITE_TMP/lintian.txt"
    expect_eq "lintian on the packages: its exit status" 0 "$status"
    expect_eq "lintian on the packages: its errors" "" "$(grep '^E: ' "$SUITE_TMP/lintian.txt")"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    suite_cases "install runner example packages lintian" "$@"
    suite_finish
fi
