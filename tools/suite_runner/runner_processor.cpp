// The processors' loads from /proc/stat, where each "cpuN" line holds the
// time the processor spent in user, nice, system, idle, iowait, irq,
// softirq and steal, then guest times already counted in user and nice,
// which are left out.
#include "runner_processor.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <sched.h>
#include <sstream>
#include <time.h>

#include "tool_files.h"

const double runner_busy_processor = 0.5;

namespace {

// Loads closer than this to the least are as idle: over a 200 ms sample
// one tick of the kernel's 100 a second is 5% of a processor's time, and
// two samples' ticks may fall a tick apart.
const double as_idle = 0.06;

struct Times {
    unsigned long long idle = 0, total = 0;
};

// The times of every "cpuN" line, by N.
std::map<int, Times> processor_times(const std::string &stat)
{
    std::map<int, Times> times;
    std::istringstream lines(stat);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        int cpu;
        unsigned long long value[8];
        fields >> cpu;
        // Older kernels give fewer times: from user to idle at least.
        int read = 0;
        while (read < 8 && fields >> value[read]) read++;
        if (read < 4) continue;
        Times t;
        for (int i = 0; i < read; i++) t.total += value[i];
        t.idle = value[3] + (read > 4 ? value[4] : 0);
        times[cpu] = t;
    }
    return times;
}

}  // namespace

std::vector<ProcessorLoad> runner_processor_loads(const std::string &before, const std::string &after,
                                                  const std::vector<int> &allowed)
{
    std::map<int, Times> first = processor_times(before), second = processor_times(after);
    std::vector<ProcessorLoad> loads;
    for (int cpu : allowed) {
        auto a = first.find(cpu), b = second.find(cpu);
        if (a == first.end() || b == second.end()) continue;
        if (b->second.total < a->second.total || b->second.idle < a->second.idle) continue;
        unsigned long long total = b->second.total - a->second.total;
        unsigned long long idle = std::min(b->second.idle - a->second.idle, total);
        // A processor that gave no time at all was offline, or the sample too short.
        if (total == 0) continue;
        loads.push_back({cpu, static_cast<double>(total - idle) / static_cast<double>(total)});
    }
    return loads;
}

ProcessorLoad runner_choose_processor(const std::vector<ProcessorLoad> &loads, const std::vector<int> &allowed)
{
    if (allowed.empty()) return {-1, -1};
    std::vector<ProcessorLoad> known;
    for (const ProcessorLoad &load : loads)
        if (std::find(allowed.begin(), allowed.end(), load.cpu) != allowed.end()) known.push_back(load);
    if (known.empty()) return {allowed.back(), -1};
    double least = known[0].busy;
    for (const ProcessorLoad &load : known) least = std::min(least, load.busy);
    const ProcessorLoad *chosen = nullptr;
    for (const ProcessorLoad &load : known) {
        if (load.busy > least + as_idle) continue;
        // The later of two as idle, and any other before processor 0.
        if (!chosen || chosen->cpu == 0 || load.cpu != 0) chosen = &load;
    }
    return *chosen;
}

std::vector<int> runner_allowed_processors()
{
    std::vector<int> cpus;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

void runner_sample_processors(int milliseconds, std::string &before, std::string &after)
{
    before = tool_read_text_file("/proc/stat");
    timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
    after = tool_read_text_file("/proc/stat");
}
