// The names and words of the provenances.
#include "runner_provenance.h"

#include "tool_text.h"

namespace {

struct ProvenanceText {
    const char *name;
    const char *words;
};

const ProvenanceText provenance_texts[runner_provenance_count] = {
    {"whole", "counted whole"},
    {"shared", "counted while shared"},
    {"not_implemented", "not implemented here"},
    {"not_counted", "not counted"},
    {"read_failed", "read failed"},
    {"no_value", "no value"},
    {"times_unknown", "times not recorded"},
    {"modelled", "modelled"},
    {"not_modelled", "not modelled"},
    {"modelled_no_value", "modelled, no value"},
};

}  // namespace

const char *runner_provenance_name(Provenance provenance)
{
    return provenance_texts[provenance].name;
}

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

bool runner_is_modelled(Provenance provenance)
{
    return provenance == PROVENANCE_MODELLED || provenance == PROVENANCE_NOT_MODELLED ||
           provenance == PROVENANCE_MODELLED_NO_VALUE;
}

bool runner_has_value(Provenance provenance)
{
    return runner_is_measurement(provenance) || provenance == PROVENANCE_MODELLED;
}

std::string runner_share_text(double share)
{
    return tool_formatted("%.2f%%", share * 100);
}
