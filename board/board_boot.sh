#!/usr/bin/env bash
# Usage: source "$board_folder/board_boot.sh"   (by board.sh, one of its parts)
#
# The boot, QEMU's virt board with the processor's kernel and device tree,
# bounded by the time-out, and its console split into the log and the blocks
# that carry the programs' results.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# The emulated board, without its processor and its machine: one core,
# 2 GiB (room for stride_scan's 1 GiB array), one tick of the clock per
# instruction, no devices but those the machine has.
qemu_board=(-smp 1 -m 2048 -icount shift=0 -nodefaults -display none -monitor none -no-reboot)
kernel_command_line="console=ttyAMA0 quiet panic=-1"

# split_console takes the marked blocks out of the console into the blocks
# folder and writes the rest, the console's log, with QEMU's own output
# after it. Each block is decoded later and checked against its byte count
# and MD5 sum. The lines that tell what became of the program beside the
# jobs stay in the log and are kept apart too.
split_console() {
    tr -d '\r' <"$console" | awk -v dir="$work/blocks" '
        block == "" && /^@@board [0-9]+ (stdout|stderr|status|watch) [0-9]+ [0-9a-f]+$/ {
            block = $2 " " $3; file = dir "/" $2 "." $3
            print $4, $5 > (file ".sum"); close(file ".sum"); next }
        block != "" && $0 == "@@board " block " end" { close(file ".b64"); block = ""; next }
        block != "" && /^[A-Za-z0-9+\/=]+$/ { print >> (file ".b64"); next }
        /^@@board done$/ { print "done" > (dir "/done"); next }
        /^@@board beside [a-z]+$/ { print $3 > (dir "/beside") }
        { print }' || return
    cat "$work/qemu.out"
}

# board_boot boots the board on the image and sets status to the exit
# status of QEMU (or of timeout); the console is split into work/console.log
# and the blocks folder.
board_boot() {
    console=$work/console
    status=0
    # The model's plugin writes its record on this side, told the kernel's
    # architecture (where user space ends, where its vectors lie); QEMU's
    # option syntax doubles a comma within a value.
    plugin=()
    if ((model == 1)); then
        plugin_option="file=${model_plugin//,/,,},out=${work//,/,,}/model,kernel=$kernel_arch"
        [[ -z $model_l2 ]] || plugin_option+=",l2=$model_l2"
        [[ -z $model_prefetch ]] || plugin_option+=",prefetch=$([[ $model_prefetch == on ]] && echo 1 || echo 0)"
        plugin=(-plugin "$plugin_option")
    fi
    # The extra plugins, FILE[,ARG...], write what they tell into QEMU's
    # plugin log.
    local extra
    for extra in "${extra_plugins[@]}"; do
        plugin+=(-plugin "file=$extra")
    done
    ((${#extra_plugins[@]} == 0)) || plugin+=(-d plugin -D "$work/plugin.log")
    # QEMU and its timeout run in a process group of their own (job control
    # on for the one command), which a signal to this script is passed to
    # (board_interrupted); this script waits, so that its traps run at once.
    set -m
    timeout -k 10 "$timeout_seconds" "$qemu" -M "$machine" -cpu "$cpu" "${qemu_board[@]}" "${plugin[@]}" \
        -kernel "$cache/$kernel_file" \
        -initrd "$work/initrd" -dtb "$cache/board-$cpu.dtb" -append "$kernel_command_line" \
        -serial "file:$console" >"$work/qemu.out" 2>&1 </dev/null &
    qemu_group=$!
    set +m
    # Quiet: bash would tell a job that a signal ended ("Aborted ...") on
    # its own; the status says it, and boot_ended QEMU's own last words.
    wait "$qemu_group" 2>/dev/null || status=$?
    qemu_group=
    board_write "" "$in_work" "the board's results" mkdir "$work/blocks"
    board_write "$work/console.log" "$in_work" "the board's results" split_console
}
