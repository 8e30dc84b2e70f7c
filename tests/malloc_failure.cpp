// Not written yet.
#include <cstddef>
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size) { return __real_malloc(size); }
