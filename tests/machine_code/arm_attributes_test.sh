#!/usr/bin/env bash
# Usage: arm_attributes_test.sh READELF --goal GOAL OBJECTS... [--goal GOAL OBJECTS...]
#        (OBJECTS: a module's objects, separated by ';')
#
# Checks the build attributes that the Arm objects of the suite's own modules
# record: the ARMv6 instruction set, VFPv2 floating point, arguments passed in
# VFP registers (hard-float), and the optimisation goal of the module's level
# ("Aggressive Debug" for -O0, "Aggressive Speed" for -O2).
set -euo pipefail
readelf=${1:?usage: arm_attributes_test.sh READELF --goal GOAL OBJECT...}
shift

failed=0
checked=0
goal=
while (($# > 0)); do
    if [[ $1 == --goal ]]; then
        goal=$2
        shift 2
        continue
    fi
    # A module of several sources comes as one argument, its objects
    # separated by ';' (the list CMake gives for the target's objects).
    IFS=';' read -ra objects <<<"$1"
    shift
    for object in "${objects[@]}"; do
        attributes=$("$readelf" -A "$object")
        for expected in "Tag_CPU_arch: v6" "Tag_FP_arch: VFPv2" \
            "Tag_ABI_VFP_args: VFP registers" "Tag_ABI_optimization_goals: $goal"; do
            checked=$((checked + 1))
            if ! grep -qxF "  $expected" <<<"$attributes"; then
                failed=$((failed + 1))
                echo "FAIL: $(basename "$object"): no '$expected' in:"
                sed 's/^/  | /' <<<"$attributes"
            fi
        done
    done
done
echo "$((checked - failed)) passed, $failed failed"
((failed == 0))
