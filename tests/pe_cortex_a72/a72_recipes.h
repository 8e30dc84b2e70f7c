// The native recipes of pe_cortex_a72 as the tests go through them: the
// rows of the library's own list (PE_NATIVE_RECIPES), each with its table
// of six raw events (type 4) in event-index order and its functions. The
// recipe tests over the stand-in and over the scripted counter library
// check these events; the report tests script their counts by them.
#ifndef A72_RECIPES_H
#define A72_RECIPES_H

#include "pe_cortex_a72.h"
#include "pe_recipes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

struct A72Recipe {
    const char *name;  // the table's name, naming the recipe's rows in parameterised tests
    const peRecipe *table;
    int (*measure)();
    int (*print)(FILE *);
};

#define A72_TEST_RECIPE(table, measure, print) {#table, &table, measure, print},
inline constexpr A72Recipe kA72Recipes[] = {PE_NATIVE_RECIPES(A72_TEST_RECIPE)};
#undef A72_TEST_RECIPE

// The event number of the recipe's event index, and the same in lower-case
// hexadecimal without a prefix, as the counter library's refusal text
// prints it.
inline unsigned a72_config(const A72Recipe &recipe, int index)
{
    return recipe.table->events[index].config;
}

inline std::string a72_hex(const A72Recipe &recipe, int index)
{
    std::ostringstream text;
    text << std::hex << a72_config(recipe, index);
    return text.str();
}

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
