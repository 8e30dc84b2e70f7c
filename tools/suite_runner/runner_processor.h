// The processor the programs run on when --cpu does not name one: one that
// is idle when the run begins, so that two runners at once, or a runner
// beside other work, do not share a core unseen.
#ifndef RUNNER_PROCESSOR_H
#define RUNNER_PROCESSOR_H

#include <string>
#include <vector>

// A processor and the part of a sample it was busy, 0 to 1; -1 when not known.
struct ProcessorLoad {
    int cpu;
    double busy;
};

// Busier than this over the sample, a processor is said to be busy.
extern const double runner_busy_processor;

// From two samples of /proc/stat, the processors of allowed that both
// hold, each with the part of the time between them it was not idle (its
// idle and iowait times against all of its times).
std::vector<ProcessorLoad> runner_processor_loads(const std::string &before, const std::string &after,
                                                  const std::vector<int> &allowed);

// The processor to run on, from a table of loads (runner_processor_loads'):
// of the allowed processors the table holds, the least busy (within a tick
// or so of the least), not processor 0, which takes most interrupts on
// many boards, when another is as idle; then the last of them. Without any
// allowed processor's load known, the last allowed, busy -1; cpu -1 when
// allowed is empty.
ProcessorLoad runner_choose_processor(const std::vector<ProcessorLoad> &loads, const std::vector<int> &allowed);

// The processors this process may run on, in order.
std::vector<int> runner_allowed_processors();

// Two samples of /proc/stat, the given milliseconds apart.
void runner_sample_processors(int milliseconds, std::string &before, std::string &after);

#endif
