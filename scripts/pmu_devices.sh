#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/pmu_devices.sh"; has_counters
#
# has_counters tells whether the kernel offers a hardware PMU: a device
# other than its software ones under /sys/bus/event_source/devices. It
# names the first it finds in PMU_DEVICE.
has_counters() {
    local device
    for device in /sys/bus/event_source/devices/*; do
        case ${device##*/} in
        cpu | cpu_core | cpu_atom | armv* | arm_cortex* | arm_pmu*)
            # Read by the script that sources this one.
            # shellcheck disable=SC2034
            PMU_DEVICE=${device##*/}
            return 0
            ;;
        esac
    done
    return 1
}
