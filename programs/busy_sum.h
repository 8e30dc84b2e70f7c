/*
 * busy_sum: the spin loop, a bare processor-bound workload.
 */
#ifndef BUSY_SUM_H
#define BUSY_SUM_H

#ifdef __cplusplus
extern "C" {
#endif

/* count + (count - 1) + ... + 1, one addition per step; 0 for count 0. */
long long busy_sum(long long count);

#ifdef __cplusplus
}
#endif

#endif
