/*
 * link_hop: the workload of the pointer-chase program. A singly linked list
 * of 64-byte records held in one array but linked in a shuffled order, and
 * the helpers that build and show it.
 */
#ifndef LINK_HOP_H
#define LINK_HOP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One record per cache line. The link and the position take 16 bytes on
 * both 32- and 64-bit targets (the 64-bit field is 8-byte aligned); the
 * fill, never written or read, makes up the 64. */
struct CacheLine {
    struct CacheLine *next;
    int64_t position;
    unsigned char fill[48];
};

/* N, the number of records; 32 unless the first argument sets it. */
extern int number_of_elements;
/* The permutation of 0 ... N - 1 that sets the link order; freed, and no
 * longer used, at the end of initialize. */
extern int *permute;
/* The N records, in one allocation that is never freed. */
extern struct CacheLine *cacheLineArray;
/* The first record along the list. */
extern struct CacheLine *listHead;

/* Build the permutation, shuffle it, allocate the records and link them in
 * the permutation's order with positions 0 ... count - 1. A failed
 * allocation is reported and ends the process with exit status 1. */
void initialize(int count);

/* Shuffle the first count entries of permute with the fixed seed 3618615
 * (Fisher-Yates, one rand call per exchange). */
void shuffle(int count);

/* bytes with a unit (B, KB, MB or GB) and a newline. */
void printMemorySize(FILE *stream, int32_t bytes);

/* Inspection aids, writing to standard output. */
void swap(int *a, int *b);
void printArray(int count, const int *values);
void printLines(int count, const struct CacheLine *first);
void printList(const struct CacheLine *first);

#ifdef __cplusplus
}
#endif

#endif
