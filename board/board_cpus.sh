#!/usr/bin/env bash
# Usage: source "$board_folder/board_cpus.sh"   (by board.sh, one of its parts)
#
# The board's processors, read from board_cpus.txt beside it (the one list,
# which the runner's table is made from too), and the kernels they boot; the
# usage's and the help's words for them.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# processors holds the list's rows, the first the default (beside board.sh,
# in board_folder), processor_names their names and
# processor_choice the names as the usage offers them: "a|b|c".
processors=()
processor_list="$board_folder/board_cpus.txt"
if [[ -r $processor_list ]]; then
    while IFS= read -r processor_row; do
        [[ -z $processor_row || $processor_row == "#"* ]] || processors+=("$processor_row")
    done <"$processor_list"
fi
((${#processors[@]} > 0)) || fail 5 "no list of the board's processors at $processor_list"
processor_names=("${processors[@]%%|*}")
printf -v processor_choice '%s|' "${processor_names[@]}"
processor_choice=${processor_choice%|}

# The kernels, by their Debian architecture: ARCH|WHAT (for the
# messages)|the package that depends on today's kernel|its file in the
# cache.
kernels=(
    "armhf|kernel|linux-image-armmp|vmlinuz"
    "arm64|arm64 kernel|linux-image-arm64|vmlinuz-arm64"
)

# processor NAME sets the processor's row: qemu, machine, kernel_arch, pmu
# (and title, counters, board_words).
processor() {
    local row
    for row in "${processors[@]}"; do
        [[ ${row%%|*} == "$1" ]] || continue
        IFS='|' read -r _ title _ counters qemu machine kernel_arch pmu board_words <<<"$row"
        return 0
    done
    return 1
}

# kernel ARCH sets the kernel's row: kernel_what, kernel_package, kernel_file.
kernel() {
    local row
    for row in "${kernels[@]}"; do
        [[ ${row%%|*} == "$1" ]] || continue
        IFS='|' read -r _ kernel_what kernel_package kernel_file <<<"$row"
        return 0
    done
    return 1
}

# board_cpus_help writes a line or two for each processor, under the
# help's --cpu option, each wrapped at the help's width.
board_cpus_help() {
    local name default=" (the default)"
    for name in "${processor_names[@]}"; do
        processor "$name"
        echo "$name$default: QEMU's virt board with $board_words; its PMU has $counters counters (with the cycle counter)"
        default=
    done | awk '{
        line = "                     "
        for (i = 1; i <= NF; i++) {
            if (length(line) > 21 && length(line) + length($i) >= 76) { print line; line = "                       " }
            line = line (length(line) > 21 && line !~ / $/ ? " " : "") $i
        }
        print line }'
}
