/*
 * pe_cortex_a72: measurement recipes built from the Cortex-A72's own PMU
 * event numbers, handed to the kernel as raw events. Each recipe opens the
 * counter library's one group with six events, the instructions-retired
 * counter as leader, and reports it with derived metrics.
 *
 * A Measure function returns 1 once its six events are open and ends the
 * process with exit status 1 on any failure. A Print function reads the
 * current group, writes its report to the stream and returns 1.
 */
#ifndef PE_CORTEX_A72_H
#define PE_CORTEX_A72_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Instructions, cycles and branches. */
int a72MeasureInstructionEvents(void);
int a72PrintInstructionEvents(FILE *stream);

/* L1 data-cache and L2 reads and misses. */
int a72MeasureDataAccessEvents(void);
int a72PrintDataAccessEvents(FILE *stream);

/* L1 data and instruction TLB refills. */
int a72MeasureTlbEvents(void);
int a72PrintTlbEvents(FILE *stream);

/* L1 data-cache accesses, refills, write-backs and invalidations. */
int a72MeasureDataCacheEvents(void);
int a72PrintDataCacheEvents(FILE *stream);

#ifdef __cplusplus
}
#endif

#endif
