// The four native recipes of pe_cortex_a72 as the tests know them: each
// one's functions, its six raw events (type 4) in event-index order, and
// each event number as the counter library's refusal text prints it. The
// recipe tests over the stand-in and over the scripted counter library
// check these events; the report tests script their counts by them.
#ifndef A72_RECIPES_H
#define A72_RECIPES_H

#include "pe_cortex_a72.h"

#include <gtest/gtest.h>

#include <cstdio>

struct A72Recipe {
    const char *name;  // names the recipe's rows in parameterised tests
    int (*measure)();
    int (*print)(FILE *);
    unsigned config[6];
    const char *hex[6];
};

inline constexpr A72Recipe kA72Recipes[] = {
    {"Instruction",
     a72MeasureInstructionEvents,
     a72PrintInstructionEvents,
     {0x08, 0x11, 0x76, 0x10, 0x12, 0x1B},
     {"8", "11", "76", "10", "12", "1b"}},
    {"DataAccess",
     a72MeasureDataAccessEvents,
     a72PrintDataAccessEvents,
     {0x08, 0x11, 0x04, 0x03, 0x50, 0x52},
     {"8", "11", "4", "3", "50", "52"}},
    {"Tlb",
     a72MeasureTlbEvents,
     a72PrintTlbEvents,
     {0x08, 0x04, 0x05, 0x4C, 0x4D, 0x02},
     {"8", "4", "5", "4c", "4d", "2"}},
    {"DataCache",
     a72MeasureDataCacheEvents,
     a72PrintDataCacheEvents,
     {0x08, 0x11, 0x04, 0x03, 0x47, 0x48},
     {"8", "11", "4", "3", "47", "48"}},
};

// The recipe whose Measure is measure; a Measure not in the table fails
// the current test and gives the first recipe.
inline const A72Recipe &a72_recipe(int (*measure)())
{
    for (const A72Recipe &recipe : kA72Recipes)
        if (recipe.measure == measure) return recipe;
    ADD_FAILURE() << "a Measure that is not in kA72Recipes";
    return kA72Recipes[0];
}

#endif
