/*
 * output_check: the check at the end of every program that its standard
 * output was all written.
 *
 * Standard output to a file or a device is fully buffered, so a write that
 * fails may show at a flush in the middle of the run, when the buffer
 * fills (the stream's error indicator is set and the call's errno says
 * why), or only at the final flush. Exit does flush the stream, but drops
 * its failure: the report would be lost and the run still end with status
 * 0. So the programs flush here, before they return from main, and look at
 * both the flush and the error indicator.
 */
#include "output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int finish_output(const char *program)
{
    /* The reason of an earlier failed flush is still in errno unless a
     * later call set another, so it is kept before the final flush can
     * change it; a failing final flush gives its own. stdio never sets
     * errno to 0, so 0 means the reason is not known. */
    int reason = errno;
    if (fflush(stdout) != 0)
        reason = errno;
    else if (!ferror(stdout))
        return 0;

    if (reason != 0)
        fprintf(stderr, "%s: cannot write its standard output: %s\n", program, strerror(reason));
    else
        fprintf(stderr, "%s: cannot write its standard output\n", program);
    return 1;
}
