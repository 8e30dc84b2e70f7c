/*
 * link_hop: the cost of a chain of dependent loads. It builds a shuffled
 * list of N 64-byte records (N from the first argument, 32 by default) and
 * walks it from head to end 268,435,456 / N times under the native
 * data-access group, then writes its parameters, the clock line and the
 * report.
 *
 * The module is built with optimisation so that the chase is nothing but
 * the loads of the links: see chase_list.
 */
#include "link_hop.h"

#include <cstdio>
#include <cstdlib>

#include "output_check.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"

static_assert(sizeof(struct CacheLine) == 64, "a record fills one cache line");

/* 2^28 record visits in all: for any power-of-two N the passes visit
 * exactly that many records, a second or more of loads even when the list
 * fits the L1 data cache. */
static const int total_visits = 268435456;

/* The records take N x 64 bytes, which must fit a signed 32-bit int. */
static const long max_elements = 33554431;

/* The seed of every shuffle, so that the same N always builds the same
 * list. */
static const unsigned int shuffle_seed = 3618615;

int number_of_elements = 32;
int *permute = NULL;
struct CacheLine *cacheLineArray = NULL;
struct CacheLine *listHead = NULL;

void swap(int *a, int *b)
{
    int t = *a;
    *a = *b;
    *b = t;
}

void shuffle(int count)
{
    srand(shuffle_seed);
    for (int i = count - 1; i >= 1; i--) {
        int j = rand() % (i + 1);
        int t = permute[i];
        permute[i] = permute[j];
        permute[j] = t;
    }
}

void initialize(int count)
{
    permute = (int *)malloc((size_t)count * sizeof(int));
    if (permute == NULL) {
        fprintf(stderr, "link_hop: cannot allocate the permutation of %d elements\n", count);
        exit(1);
    }
    for (int i = 0; i < count; i++) permute[i] = i;
    shuffle(count);

    cacheLineArray = (struct CacheLine *)malloc((size_t)count * sizeof(struct CacheLine));
    if (cacheLineArray == NULL) {
        fprintf(stderr, "link_hop: cannot allocate the %d records of the list\n", count);
        exit(1);
    }
    listHead = &cacheLineArray[permute[0]];
    for (int k = 0; k < count - 1; k++) {
        cacheLineArray[permute[k]].position = k;
        cacheLineArray[permute[k]].next = &cacheLineArray[permute[k + 1]];
    }
    cacheLineArray[permute[count - 1]].position = count - 1;
    cacheLineArray[permute[count - 1]].next = NULL;

    free(permute);
}

void printMemorySize(FILE *stream, int32_t bytes)
{
    if (bytes > 1073741823)
        fprintf(stream, "%ldGB\n", (long)(bytes / 1073741824));
    else if (bytes >= 1048576)
        fprintf(stream, "%ldMB\n", (long)(bytes / 1048576));
    else if (bytes < 1024)
        fprintf(stream, "%ldB\n", (long)bytes);
    else
        fprintf(stream, "%ldKB\n", (long)(bytes / 1024));
}

void printArray(int count, const int *values)
{
    for (int i = 0; i < count; i++) printf("%ld ", (long)values[i]);
    printf("\n");
}

void printLines(int count, const struct CacheLine *first)
{
    for (int i = 0; i < count; i++) printf("%lld ", (long long)first[i].position);
    printf("\n");
}

void printList(const struct CacheLine *first)
{
    for (const struct CacheLine *line = first; line != NULL; line = line->next)
        printf("%lld ", (long long)line->position);
    printf("\n");
}

/*
 * The chase: iterations passes, each from the head along next to the null
 * at the end. Per step one load of next through the current record, one
 * test for null and one branch back; the pass count and the pointers stay
 * in registers. The empty asm claims to change the pointer, so the
 * compiler may neither delete the passes (their result is never used) nor
 * assume anything about where they lead; it emits no instruction. Kept out
 * of main so that main's registers do not crowd the loop.
 */
__attribute__((noinline)) static void chase_list(int iterations)
{
    const struct CacheLine *head = listHead;
    for (int pass = 0; pass < iterations; pass++) {
        const struct CacheLine *current = head;
        while (current != NULL) {
            asm volatile("" : "+r"(current));
            current = current->next;
        }
    }
}

int main(int argc, char *argv[])
{
    /* strtol's reading: leading blanks and a sign, digits up to the first
     * other character. A count it cannot fit, or no digits at all (0), is
     * outside the range like any other. */
    if (argc > 1) {
        long count = strtol(argv[1], NULL, 10);
        if (count < 1 || count > max_elements) {
            fprintf(stderr, "link_hop: the number of list elements must be between 1 and %ld\n", max_elements);
            return 2;
        }
        number_of_elements = (int)count;
    }
    int iterations = total_visits / number_of_elements;

    printf("Number of list elements: %ld\n", (long)number_of_elements);
    printf("Number of iterations:    %ld\n", (long)iterations);
    printf("Size of CacheLine:  %d\n", (int)sizeof(struct CacheLine));
    fputs("Storage array size: ", stdout);
    printMemorySize(stdout, number_of_elements * (int32_t)sizeof(struct CacheLine));

    initialize(number_of_elements);
    a72MeasureDataAccessEvents();
    start_clock();
    peStartCounting();

    chase_list(iterations);

    peStopCounting();
    print_clock_time(stdout, get_clock_time());
    a72PrintDataAccessEvents(stdout);
    return finish_output("link_hop");
}
