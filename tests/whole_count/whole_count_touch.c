/* Touches the number of pages its argument gives, each with one store from
 * user mode, so that each is a page fault of the process's own. */
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    long pages = argc > 1 ? atol(argv[1]) : 0;
    long size = sysconf(_SC_PAGESIZE);
    volatile char *memory = malloc((size_t)(pages * size) + 1);
    if (!memory) return 1;
    for (long n = 0; n < pages; n++) memory[n * size] = 1;
    free((void *)memory);
    return 0;
}
