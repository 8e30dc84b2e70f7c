#!/usr/bin/env bash
# Usage: source "$board_folder/board_cache.sh"   (by board.sh, one of its parts)
#
# The cache of what the boards need, checked against its manifest, and the
# host's preparation (the boards' packages, the cache's files fetched or
# made again where missing or damaged).
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

cache=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}
manifest=$cache/manifest
in_cache="in the cache $cache"

# cache_files PROCESSOR... sets cached_files to the files of the cache
# that boards with those processors need, each once: FILE|WHAT (for the
# messages)|what making it again is called|what makes it again.
cache_files() {
    local name entry
    cached_files=("busybox|busybox|fetching|fetch_busybox")
    for name in "$@"; do
        processor "$name"
        kernel "$kernel_arch"
        entry="$kernel_file|$kernel_what|fetching|fetch_kernel $kernel_arch"
        [[ " ${cached_files[*]} " == *" $entry "* ]] || cached_files+=("$entry")
        cached_files+=("board-$name.dtb|device tree for $name|making|make_device_tree $name")
    done
    ((with_perf == 1)) || return 0
    local row package file what
    for row in "${perf_packages[@]}"; do
        package=${row%%|*}
        for file in ${row#*|}; do
            what="perf's $file"
            [[ $file != perf ]] || what=perf
            cached_files+=("$perf_folder/$file|$what|fetching|fetch_perf $package")
        done
    done
}

# prepare_host PROCESSOR... installs the emulator and the image tools, and
# checks the files of the cache that boards with those processors need
# against its manifest, fetching or making again those that are missing or
# damaged. It runs under a lock, so boards started side by
# side on a fresh machine install and fetch them once.
prepare_host() {
    board_write "" "$in_cache" "the cache's folder" mkdir -p "$cache"
    exec 9>"$cache/lock"
    flock 9
    cache_files "$@"
    # The boards' packages, from the suite's list of what it needs.
    packages_missing boards || fail 5 "cannot read the list of the packages the boards need"
    if ((${#missing_packages[@]} > 0)); then
        if [[ $(id -u) -ne 0 ]]; then
            fail 5 "missing packages, which the boards need; install them with: sudo apt-get install ${missing_packages[*]}"
        fi
        echo "board: installing ${missing_packages[*]}" >&2
        packages_install boards
        ((${#missing_packages[@]} == 0)) || fail 5 "installed, but still not here: ${missing_packages[*]}"
    fi
    local entry file what renewing renew kept=0 unchecked=0 damage
    local -a action
    for entry in "${cached_files[@]}"; do
        [[ ! -e $cache/${entry%%|*} ]] || kept=1
    done
    if [[ ! -e $manifest ]] && ((kept == 1)); then
        echo "board: the cache $cache has no manifest of its files' sizes and sums (an older board.sh made it); fetching and making them again" >&2
        unchecked=1
    fi
    for entry in "${cached_files[@]}"; do
        IFS='|' read -r file what renewing renew <<<"$entry"
        damage=$(cache_damage "$file")
        case $damage,$unchecked in
        ,*) continue ;;
        missing,* | *,1) ;;
        unlisted,*) echo "board: the cache's manifest does not name its $what; $renewing it again" >&2 ;;
        *) echo "board: the cached $what is damaged ($damage); $renewing it again" >&2 ;;
        esac
        read -ra action <<<"$renew"
        "${action[@]}"
    done
    exec 9>&-
}

# cache_damage FILE writes what is wrong with a file of the cache, measured
# against the manifest: "missing", "unlisted" (the manifest has no line for
# it), or how it differs; nothing when it is whole.
cache_damage() {
    local name size sum have
    [[ -e $cache/$1 ]] || { echo missing; return; }
    read -r name size sum _ < <(awk -v file="$1" '$1 == file' "$manifest" 2>/dev/null) || true
    [[ -n ${sum-} ]] || { echo unlisted; return; }
    have=$(wc -c <"$cache/$1")
    [[ $have == "$size" ]] || { echo "$have bytes where $size were kept"; return; }
    [[ $(sha256sum <"$cache/$1") == "$sum  -" ]] || echo "its SHA-256 is not the one kept"
}

# keep_in_cache SOURCE FILE ORIGIN... copies SOURCE into the cache as FILE,
# under a temporary name until it is whole, and gives it its line in the
# manifest: its size, its SHA-256 and the words of its origin.
keep_in_cache() {
    local source=$1 file=$2 size sum
    shift 2
    partial=$cache/$file.new
    board_write "" "$in_cache" "its $file" cp "$source" "$partial"
    cmp -s "$source" "$partial" || fail 3 "the copy of $file in the cache $cache is not whole"
    size=$(wc -c <"$partial")
    sum=$(sha256sum <"$partial")
    mv "$partial" "$cache/$file"
    partial=$manifest.new
    board_write "$partial" "$in_cache" "its manifest" manifest_lines "$file $size ${sum%% *} $*"
    mv "$partial" "$manifest"
    partial=
}

# manifest_lines LINE writes the manifest with LINE in place of the line of
# the file it names.
manifest_lines() {
    echo "# file, size, SHA-256, origin (package, version, the .deb's SHA256, the file's MD5)"
    [[ ! -e $manifest ]] || awk -v file="${1%% *}" '!/^#/ && $1 != file' "$manifest"
    echo "$1"
}

# kernel_record writes what kernel.txt keeps of the kernel the board boots:
# its line of the manifest, read before the boot, just after prepare_host
# checked the file against it. What the line does not say is left out.
kernel_record() {
    awk -v file="$kernel_file" '!/^#/ && $1 == file {
        print "file " $1
        if ($4 != "") print "package " $4
        if ($5 != "") print "version " $5
        print "sha256 " $3
        exit }' "$manifest"
}
