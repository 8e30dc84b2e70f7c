#!/usr/bin/env bash
# Usage: source "$board_folder/board_device_tree.sh"   (by board.sh, one of its parts)
#
# The board's device tree for each processor, made from QEMU's virt board
# with the processor's PMU, and kept in the cache.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# make_device_tree PROCESSOR takes the virt board's own device tree with
# that processor and gives its pmu node the processor's PMU and its
# interrupt (PPI 7, level high, as QEMU wires it for every processor), in
# place of what it had: the 32-bit virt board's node is empty, and without
# them the kernel finds no PMU and refuses every hardware event; the 64-bit
# one's names only the generic armv8 PMU, which would not tell the kernel
# the processor's own events.
make_device_tree() {
    local folder where word compatible=
    processor "$1"
    for word in $pmu; do compatible+="${compatible:+, }\"$word\""; done
    temporary_folder "in the work folder under ${TMPDIR:-/tmp}" "the device tree for $1"
    where="in the work folder $folder"
    board_write /dev/null "$where" "the virt board's device tree" \
        "$qemu" -M "$machine" -cpu "$1" "${qemu_board[@]}" -machine dumpdtb="$folder/virt.dtb"
    board_write "$folder/virt.dts" "$where" "the virt board's device tree" dtc -q -I dtb -O dts "$folder/virt.dtb"
    board_write "$folder/board.dts" "$where" "the device tree for $1" awk -v compatible="$compatible" '
        /^\tpmu \{$/ { print; print "\t\tcompatible = " compatible ";"; print "\t\tinterrupts = <0x01 0x07 0x104>;"
            inside = 1; next }
        inside && /^\t\t(compatible|interrupts) = / { next }
        inside && /^\t\};$/ { inside = 0 }
        { print }' "$folder/virt.dts"
    grep -qF "compatible = $compatible;" "$folder/board.dts" ||
        fail 5 "the virt board's device tree has no pmu node"
    board_write "" "$where" "the device tree for $1" dtc -q -I dts -O dtb -o "$folder/board.dtb" "$folder/board.dts"
    keep_in_cache "$folder/board.dtb" "board-$1.dtb" "made here from $qemu's virt board"
    rm -rf "$folder"
}
