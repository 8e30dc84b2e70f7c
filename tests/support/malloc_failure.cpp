#include "malloc_failure.h"

#include <cerrno>

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size);

namespace {

// The programs under test make one or two allocations; a few more sizes
// leave room for a test that counts a few calls of its own.
const long kept_sizes = 8;

long fail_at = 0;
long calls = 0;
size_t sizes[kept_sizes];

}  // namespace

void malloc_failure_arm(long nth)
{
    fail_at = nth;
    calls = 0;
    for (size_t &s : sizes) s = 0;
}

long malloc_failure_calls(void)
{
    return calls;
}

size_t malloc_failure_size(long k)
{
    return k >= 1 && k <= kept_sizes ? sizes[k - 1] : 0;
}

void *__wrap_malloc(size_t size)
{
    calls++;
    if (calls <= kept_sizes) sizes[calls - 1] = size;
    if (calls == fail_at) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}
