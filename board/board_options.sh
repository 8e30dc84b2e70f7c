#!/usr/bin/env bash
# Usage: source "$board_folder/board_options.sh"   (by board.sh, one of its parts)
#
# Its command line, read and checked whole, so that bad usage is told
# (status 2) before anything is prepared or booted.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# The options and their defaults.
build=$top/build/arm
out=
timeout_seconds=
user=0
paranoid=
cpu=${processor_names[0]}
cpu_given=0
beside=
under=
watch=0
model=0
model_l2=
model_prefetch=
model_plugin=
extra_plugin=
witness=0
prepare_only=0
# The options that take a value, and the variables they set. An empty
# --beside or --under runs nothing beside or under the jobs; the others'
# values cannot be empty.
declare -A valued_options=([--build]=build [--out]=out [--timeout]=timeout_seconds [--user]=user
    [--paranoid]=paranoid [--cpu]=cpu [--beside]=beside [--under]=under [--model-l2]=model_l2
    [--model-plugin]=model_plugin [--model-prefetch]=model_prefetch [--plugin]=extra_plugin)
# The Cortex-A72's caches for QEMU's own cache plugin, which set-up builds
# into the cache: the L1D, the L1I and the L2 (the model's L2 size when
# --model-l2 gives one), true LRU.
witness_geometry=dcachesize=32768,dassoc=2,dblksize=64,icachesize=49152,iassoc=3,iblksize=64
witness_geometry+=,l2assoc=16,l2blksize=64,evict=lru

# board_help prints the help, the processors under its --cpu option, and
# exits 0.
board_help() {
    local help line
    help=$(script_help "$0" "$usage")
    while IFS= read -r line; do
        printf '%s\n' "$line"
        [[ $line != "  --cpu NAME "* ]] || board_cpus_help
    done <<<"$help"
    exit 0
}

# board_options ARG... reads the command line into the options above and
# program_args, the programs and their arguments after them.
board_options() {
    while (($# > 0)); do
        if [[ $1 == --* && -n ${valued_options[$1]-} ]]; then
            (($# >= 2)) || usage_error "$1 needs a value"
            [[ $2 != --help ]] || board_help
            [[ -n $2 || $1 == --beside || $1 == --under ]] || usage_error "$1 needs a value"
            printf -v "${valued_options[$1]}" '%s' "$2"
            [[ $1 != --cpu ]] || cpu_given=1
            shift 2
            continue
        fi
        case $1 in
        --watch) watch=1; shift ;;
        --model) model=1; watch=1; shift ;;
        --witness) witness=1; shift ;;
        --prepare) prepare_only=1; shift ;;
        --help) board_help ;;
        --) shift; break ;;
        -*) usage_error "unknown option: $1" ;;
        *) break ;;
        esac
    done
    [[ -n $timeout_seconds ]] || timeout_seconds=$((model == 1 ? 7200 : 1800))
    [[ $timeout_seconds =~ ^[1-9][0-9]*$ ]] || usage_error "--timeout needs a whole number of seconds, not $timeout_seconds"
    # A user id is one the kernel can give: 4294967295 is its "no user".
    # Neither takes a leading zero, which the kernel and bash read as octal;
    # with ten digits at most, bash's 64-bit arithmetic cannot wrap around.
    if [[ ! $user =~ ^(0|[1-9][0-9]{0,9})$ ]] || ((user > 4294967294)); then
        usage_error "--user needs a user id, a whole number from 0 to 4294967294, not $user"
    fi
    # The kernel takes any level its int holds, and refuses the rest.
    if [[ -n $paranoid ]] && { [[ ! $paranoid =~ ^(0|-?[1-9][0-9]{0,9})$ ]] ||
        ((paranoid < -2147483648 || paranoid > 2147483647)); }; then
        usage_error "--paranoid needs a level, a whole number from -2147483648 to 2147483647, not $paranoid"
    fi
    [[ -z $model_l2 || $model_l2 =~ ^[1-9][0-9]*$ ]] || usage_error "--model-l2 needs a number of bytes, not $model_l2"
    [[ -z $model_prefetch || $model_prefetch == on || $model_prefetch == off ]] ||
        usage_error "--model-prefetch needs on or off, not $model_prefetch"
    [[ (-z $model_l2 && -z $model_plugin && -z $model_prefetch) || $model == 1 ]] ||
        usage_error "--model-l2, --model-prefetch and --model-plugin go with --model"
    # The extra plugins QEMU loads, each FILE[,ARG...] as --plugin takes it.
    extra_plugins=()
    if [[ -n $extra_plugin ]]; then
        [[ -f ${extra_plugin%%,*} ]] || fail 2 "no plugin: ${extra_plugin%%,*}"
        extra_plugins+=("$extra_plugin")
    fi
    if ((witness == 1)); then
        local witness_file=$cache/qemu-plugin/libcache.so
        [[ -f $witness_file ]] || fail 5 "no QEMU cache plugin at $witness_file (scripts/setup.sh builds it)"
        extra_plugins+=("$witness_file,$witness_geometry,l2cachesize=${model_l2:-1048576}")
    fi
    if [[ ! $cpu =~ ^[a-z0-9-]+$ ]] || ! processor "$cpu"; then
        fail 2 "not a processor of the board: $cpu (it has: ${processor_names[*]})"
    fi
    # The --beside word, split at blanks into the program and its arguments.
    beside_words=()
    [[ -z $beside ]] || read -r -d '' -a beside_words <<<"$beside" || true
    [[ -z $beside || ${#beside_words[@]} -gt 0 ]] || fail 2 "--beside names no program"
    under_words=()
    [[ -z $under ]] || read -r -d '' -a under_words <<<"$under" || true
    [[ -z $under || ${#under_words[@]} -gt 0 ]] || fail 2 "--under names no program"
    if [[ -n $out ]]; then
        [[ ! -e $out || -d $out ]] || usage_error "the results folder $out is not a folder"
        [[ ! -d $out || -z $(ls -A "$out") ]] || fail 2 "the results folder $out is not empty"
    fi
    ((prepare_only == 1 || $# > 0)) || usage_error "no program to run"
    program_args=("$@")
}
