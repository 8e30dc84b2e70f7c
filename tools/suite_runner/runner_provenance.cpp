// The names and words of the provenances.
#include "runner_provenance.h"

#include "tool_text.h"

namespace {

// One row of the table below. The lookups index by position and never read kind, which is there
// for the build-time order check.
struct ProvenanceText {
    Provenance kind;
    const char *name;
    const char *words;
};

// One row for each kind, in the enum's order: the build fails on a row
// missing or out of place, so that no kind's name is ever null.
constexpr ProvenanceText provenance_texts[] = {
    {PROVENANCE_WHOLE, "whole", "counted whole"},
    {PROVENANCE_SHARED, "shared", "counted while shared"},
    {PROVENANCE_NOT_IMPLEMENTED, "not_implemented", "not implemented here"},
    {PROVENANCE_NOT_COUNTED, "not_counted", "not counted"},
    {PROVENANCE_READ_FAILED, "read_failed", "read failed"},
    {PROVENANCE_NO_VALUE, "no_value", "no value"},
    {PROVENANCE_TIMES_UNKNOWN, "times_unknown", "times not recorded"},
    {PROVENANCE_MODELLED, "modelled", "modelled"},
    {PROVENANCE_NOT_MODELLED, "not_modelled", "not modelled"},
    {PROVENANCE_MODELLED_NO_VALUE, "modelled_no_value", "modelled, no value"},
};

constexpr bool provenance_rows_in_order()
{
    int row = 0;
    // A row out of place fails here: were "shared" first, its kind 1 would meet row 0.
    for (const ProvenanceText &text : provenance_texts)
        if (text.kind != row++) return false;
    // Catches rows missing at the end, which the loop cannot see: nine rows in order leave row at
    // 9, not 10.
    return row == runner_provenance_count;
}
static_assert(provenance_rows_in_order(), "provenance_texts needs one row for each Provenance, in its order");

}  // namespace

// The provenance indexes the table unchecked, so PROVENANCE_KINDS or a cast -1 would read outside
// it.
const char *runner_provenance_name(Provenance provenance)
{
    return provenance_texts[provenance].name;
}

// Matches exactly, case included; test for -1 before casting the result to Provenance.
int runner_provenance_of_name(const std::string &name)
{
    for (int n = 0; n < runner_provenance_count; n++)
        if (name == provenance_texts[n].name) return n;
    return -1;
}

const char *runner_provenance_words(Provenance provenance)
{
    return provenance_texts[provenance].words;
}

bool runner_is_measurement(Provenance provenance)
{
    return provenance == PROVENANCE_WHOLE || provenance == PROVENANCE_SHARED;
}

// True even without a value, so runner_summarise keeps a figure not modelled apart from the
// counted one of its label.
bool runner_is_modelled(Provenance provenance)
{
    return provenance == PROVENANCE_MODELLED || provenance == PROVENANCE_NOT_MODELLED ||
           provenance == PROVENANCE_MODELLED_NO_VALUE;
}

bool runner_has_value(Provenance provenance)
{
    return runner_is_measurement(provenance) || provenance == PROVENANCE_MODELLED;
}

// Takes a fraction: 0.5 gives "50.00%". A summary's -1 for no share would print as "-100.00%".
std::string runner_share_text(double share)
{
    return tool_formatted("%.2f%%", share * 100);
}
