// A wrapper of malloc for the tests of programs whose allocations can fail.
// The test binaries are linked with -Wl,--wrap=malloc, so every call to
// malloc from their own objects (the program under test included) comes
// here; calls made inside the shared C and C++ libraries do not. Calls go
// through to the real malloc unless the wrapper is armed to fail one.
#ifndef MALLOC_FAILURE_H
#define MALLOC_FAILURE_H

#include <cstddef>

// Starts a fresh record of calls: the nth malloc call from now on (1 = the
// next one) returns null and sets errno to ENOMEM, every other call goes
// through. An nth of 0 fails none and only counts.
void malloc_failure_arm(long nth);

// The number of malloc calls since the last arming, the failed one included.
long malloc_failure_calls(void);

// The size that call k (1 = the first since the last arming) asked for;
// 0 if there was no such call or k lies beyond the first few that are kept.
size_t malloc_failure_size(long k);

#endif
