// The recipes' own Measure functions, the rows of the libraries' list, for
// the tests that compare the check with them.
#ifndef RECIPE_MEASURES_H
#define RECIPE_MEASURES_H

#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "pe_recipes.h"

struct RecipeMeasure {
    const char *name;
    const peRecipe *recipe;
    int (*measure)();
};

#define RECIPE_MEASURE(table, measure, print) {#table, &table, measure},
inline const RecipeMeasure recipe_measures[] = {PE_RECIPES(RECIPE_MEASURE)};
#undef RECIPE_MEASURE

#endif
