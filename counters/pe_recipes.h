/*
 * pe_recipes: the event tables of the six measurement recipes, for the two
 * recipe libraries that open them and for the pre-flight check that opens
 * them the same way. Each table lists the group's six events in the order
 * they are opened, the leader first. The generic tables are defined by the
 * counter library, the native ones by the Cortex-A72 recipe library.
 */
#ifndef PE_RECIPES_H
#define PE_RECIPES_H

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
 * written when the group cannot be made, and its events. */
struct peRecipe {
    const char *title;
    const char *function;
    const char *groupMessage;
    struct peRecipeEvent events[PE_RECIPE_EVENTS];
};

/* Generic recipes (pe_assist), from the kernel's named events. */
extern const struct peRecipe peInstructionRecipe;
extern const struct peRecipe peDataAccessRecipe;

/* Native recipes (pe_cortex_a72), raw Armv8 PMU event numbers. */
extern const struct peRecipe a72InstructionRecipe;
extern const struct peRecipe a72DataAccessRecipe;
extern const struct peRecipe a72TlbRecipe;
extern const struct peRecipe a72DataCacheRecipe;

#ifdef __cplusplus
}
#endif

#endif
