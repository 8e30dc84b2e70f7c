// What a figure is: counted over its whole window, counted while its group
// shared the counters, or one of the reasons it is no figure at all; or a
// figure of the Cortex-A72 model (runner_model.h), which is no measurement.
// Only the first two are measurements; medians, ranges, ratios, compare's
// marks and plots take them alone. Modelled figures have medians, ratios
// and plots of their own, never mixed with the counted ones.
#ifndef RUNNER_PROVENANCE_H
#define RUNNER_PROVENANCE_H

#include <string>

enum Provenance {
    PROVENANCE_WHOLE,              // counted over its whole window; or a setting, clock or result the program printed
    PROVENANCE_SHARED,             // counted while shared: on the counters for part of its window
    PROVENANCE_NOT_IMPLEMENTED,    // the PMU accepted the event but counts nothing for it here
    PROVENANCE_NOT_COUNTED,        // its group never ran
    PROVENANCE_READ_FAILED,        // the program said that reading the count failed
    PROVENANCE_NO_VALUE,           // a metric whose divisor read 0: the reports' -1
    PROVENANCE_TIMES_UNKNOWN,      // counted, but its window's times were not recorded
    PROVENANCE_MODELLED,           // the model's count for the window, or a metric of such counts
    PROVENANCE_NOT_MODELLED,       // the model has no counter for the event, or no record of its window
    PROVENANCE_MODELLED_NO_VALUE,  // a modelled metric whose divisor the model counted 0
    PROVENANCE_KINDS,              // how many there are: a new kind goes above
};

const int runner_provenance_count = PROVENANCE_KINDS;

// Its name in the CSV and JSON ("whole", "not_implemented", ...); the
// provenance of a name, or -1 for none.
const char *runner_provenance_name(Provenance provenance);
int runner_provenance_of_name(const std::string &name);

// In words for a person ("not implemented here").
const char *runner_provenance_words(Provenance provenance);

// Whether it is a measurement.
bool runner_is_measurement(Provenance provenance);

// Whether it is one of the model's provenances, and whether its figure has
// a value: a measurement, or a modelled figure.
bool runner_is_modelled(Provenance provenance);
bool runner_has_value(Provenance provenance);

// A share of a window as perf stat prints it: "62.50%".
std::string runner_share_text(double share);

#endif
