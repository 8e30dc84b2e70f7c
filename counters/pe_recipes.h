/*
 * pe_recipes: the suite's measurement recipes, listed once. Each recipe is
 * a table of its group's six events in the order they are opened, the
 * leader first, and of its report's lines; the two recipe libraries open
 * and print them, the pre-flight check opens them the same way, and the
 * runner reads their reports by them. The generic tables are defined by the
 * counter library, the native ones by the Cortex-A72 recipe library.
 */
#ifndef PE_RECIPES_H
#define PE_RECIPES_H

#include "pe_assist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PE_RECIPE_EVENTS 6

/* One event: its selector, what it counts in words, and the fixed message
 * its recipe writes when the add fails. A native event without a message is
 * reported through a72Error, with the name as the label. */
struct peRecipeEvent {
    unsigned int type;
    unsigned int config;
    const char *name;
    const char *message;
};

/* A recipe: what people call it, its Measure function's name, the message
 * written when the group cannot be made, its events, and the lines of the
 * report its Print function writes. */
struct peRecipe {
    const char *title;
    const char *function;
    const char *groupMessage;
    struct peRecipeEvent events[PE_RECIPE_EVENTS];
    const struct peReportLine *report;
    int reportLines;
};

/*
 * The recipes, one row each, in the order the pre-flight check measures
 * them: ROW(table, measure, print) names the recipe's table and its Measure
 * and Print functions, which pe_assist.h declares for the generic recipes
 * (the kernel's named events) and pe_cortex_a72.h for the native ones (raw
 * Armv8 PMU event numbers). Everything that goes through every recipe
 * expands these lists.
 */
#define PE_GENERIC_RECIPES(ROW)                                                                                        \
    ROW(peInstructionRecipe, peMeasureInstructionEvents, pePrintInstructionEvents)                                     \
    ROW(peDataAccessRecipe, peMeasureDataAccessEvents, pePrintDataAccessEvents)

#define PE_NATIVE_RECIPES(ROW)                                                                                         \
    ROW(a72InstructionRecipe, a72MeasureInstructionEvents, a72PrintInstructionEvents)                                  \
    ROW(a72DataAccessRecipe, a72MeasureDataAccessEvents, a72PrintDataAccessEvents)                                     \
    ROW(a72TlbRecipe, a72MeasureTlbEvents, a72PrintTlbEvents)                                                          \
    ROW(a72DataCacheRecipe, a72MeasureDataCacheEvents, a72PrintDataCacheEvents)

#define PE_RECIPES(ROW) PE_GENERIC_RECIPES(ROW) PE_NATIVE_RECIPES(ROW)

#define PE_RECIPE_DECLARATION(table, measure, print) extern const struct peRecipe table;
PE_RECIPES(PE_RECIPE_DECLARATION)
#undef PE_RECIPE_DECLARATION

#ifdef __cplusplus
}
#endif

#endif
