/*
 * output_check: the end of every program's run. A program's report on
 * standard output is its whole product, so a report that could not be
 * written must not end the run with exit status 0.
 */
#ifndef OUTPUT_CHECK_H
#define OUTPUT_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Flush standard output and see whether everything written to it reached
 * the system. Returns 0 if it did; otherwise writes one line to standard
 * error, "<program>: cannot write its standard output: <the system's
 * reason>", and returns 1, the program's exit status. */
int finish_output(const char *program);

#ifdef __cplusplus
}
#endif

#endif
