// Reading the model's record, the table of the counters that stand for the
// recipes' events, and the modelled figures of a run.
#include "runner_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/perf_event.h>
#include <sstream>
#include <sys/stat.h>

#include "pe_recipes.h"
#include "tool_files.h"
#include "tool_text.h"
#include "whole_group.h"

const char runner_model_plugin[] = "liba72_model.so";

// The model counts the marks' own path in every window, between the
// enable's mark and the kernel's start and between the kernel's stop and
// the disable's mark: 172 instructions on both boards. On the Cortex-A15
// board the kernel traps the first VFP instruction after each switch of
// task and counts it twice, up to 32 in a window, which the model does not.
static const long long model_marks_path = 172;
static const long long model_vfp_traps = 32;
// A window of the whole process (whole_count's) holds no marks' path of the
// watch, but the launcher's: from the child's start mark to its exec, and
// the parent's from the exec to its wait and from the wait to its stop
// mark, with its preloaded watch's ioctl between. Measured on both boards
// (docs/model.md): 392 for a static program and a dynamically linked one
// alike (390 on the Cortex-A15 board, whose kernel counts its VFP traps
// twice); 450 leaves room for another kernel's way round the
// exec.
static const long long model_launcher_path = 450;

// The bound of a whole process's window from a report window's bound for
// the same board: the launcher's path in place of the marks'.
static long long model_whole_bound(long long bound)
{
    return bound - model_marks_path + model_launcher_path;
}

namespace {

// A hardware-cache config as the kernel builds it: cache + operation * 256
// + result * 65536.
constexpr unsigned long long model_cache_read(unsigned cache, unsigned result)
{
    return cache + PERF_COUNT_HW_CACHE_OP_READ * 256ull + result * 65536ull;
}

// Every event the recipes open, the kernel's named events and the raw Armv8
// numbers alike, and the model's counter for it. The model retires what it
// executes (it has no speculation), so the speculated counts are its
// instructions and branches; its cycles are an estimate. One modelled core
// takes no part in coherency and runs no cache maintenance, and the kernel
// alone knows its page faults.
const std::vector<ModelEventCounter> model_table = {
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES, "cpu cycles", "cycles", "an estimate"},
    {PERF_TYPE_RAW, 0x11, "CPU_CYCLES", "cycles", "an estimate"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, "instructions", "instructions", "executed instructions"},
    {PERF_TYPE_RAW, 0x08, "INST_RETIRED", "instructions", "executed instructions"},
    {PERF_TYPE_RAW, 0x1b, "INST_SPEC", "instructions", "the model has no speculation"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_REFERENCES, "cache references", "l1d_access", "loads and stores"},
    {PERF_TYPE_RAW, 0x04, "L1D_CACHE", "l1d_access", "loads and stores"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_MISSES, "cache misses", "l1d_refill", "L1 D-cache refills"},
    {PERF_TYPE_RAW, 0x03, "L1D_CACHE_REFILL", "l1d_refill", "L1 D-cache refills"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_INSTRUCTIONS, "branch instructions", "branches", "executed branches"},
    {PERF_TYPE_RAW, 0x76, "PC_WRITE_SPEC", "branches", "executed branches; the model has no speculation"},
    {PERF_TYPE_RAW, 0x12, "BR_PRED", "branches", "executed branches"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_MISSES, "branch misses", "branch_mispredicts", "mispredicted branches"},
    {PERF_TYPE_RAW, 0x10, "BR_MIS_PRED", "branch_mispredicts", "mispredicted branches"},
    {PERF_TYPE_HW_CACHE,
     model_cache_read(PERF_COUNT_HW_CACHE_L1I, PERF_COUNT_HW_CACHE_RESULT_ACCESS),
     "L1I read access",
     "l1i_access",
     "a fetch entering a 64-byte line"},
    {PERF_TYPE_HW_CACHE,
     model_cache_read(PERF_COUNT_HW_CACHE_L1I, PERF_COUNT_HW_CACHE_RESULT_MISS),
     "L1I read miss",
     "l1i_refill",
     "L1 I-cache refills"},
    {PERF_TYPE_HW_CACHE,
     model_cache_read(PERF_COUNT_HW_CACHE_LL, PERF_COUNT_HW_CACHE_RESULT_ACCESS),
     "LL read access",
     "l2_read",
     "L1 refills asking the L2"},
    {PERF_TYPE_RAW, 0x50, "L2D_CACHE_RD", "l2_read", "L1 refills asking the L2"},
    {PERF_TYPE_HW_CACHE,
     model_cache_read(PERF_COUNT_HW_CACHE_LL, PERF_COUNT_HW_CACHE_RESULT_MISS),
     "LL read miss",
     "l2_refill",
     "L2 refills"},
    {PERF_TYPE_RAW, 0x52, "L2D_CACHE_REFILL_RD", "l2_refill", "L2 refills"},
    {PERF_TYPE_RAW, 0x05, "L1D_TLB_REFILL", "l1d_tlb_refill", "L1 data TLB refills"},
    {PERF_TYPE_RAW, 0x4c, "L1D_TLB_REFILL_RD", "l1d_tlb_refill_load", "L1 data TLB refills of loads"},
    {PERF_TYPE_RAW, 0x4d, "L1D_TLB_REFILL_WR", "l1d_tlb_refill_store", "L1 data TLB refills of stores"},
    {PERF_TYPE_RAW, 0x02, "L1I_TLB_REFILL", "l1i_tlb_refill", "L1 instruction TLB refills"},
    {PERF_TYPE_RAW,
     0x47,
     "L1D_CACHE_WB_CLEAN",
     nullptr,
     "a write-back for coherency or maintenance, which one modelled core never does"},
    {PERF_TYPE_RAW,
     0x48,
     "L1D_CACHE_INVAL",
     nullptr,
     "an invalidation for coherency or maintenance, which one modelled core never does"},
    {PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS, "page faults", nullptr, "the kernel's own, which no model sees"},
};

// The words of a line after its first: name and value pairs, each name
// once, each value a decimal whole number. False with why.
bool model_read_pairs(std::istringstream &words, std::vector<std::pair<std::string, std::string>> &pairs,
                      std::string &why)
{
    std::string name, value;
    while (words >> name) {
        if (!(words >> value)) {
            why = "\"" + name + "\" has no value";
            return false;
        }
        errno = 0;
        char *end = nullptr;
        strtoull(value.c_str(), &end, 10);
        if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno == ERANGE) {
            why = "the value of \"" + name + "\" is not a whole number: \"" + value + "\"";
            return false;
        }
        for (const auto &pair : pairs)
            if (pair.first == name) {
                why = "\"" + name + "\" is given twice";
                return false;
            }
        pairs.push_back({name, value});
    }
    return true;
}

// The model's window of the report's group that pairs with the watch's,
// or null with why not.
const ModelWindow *model_window_of(int group, const WatchRecord *watch, const ModelRecord &model, std::string &why)
{
    int last = 0;
    if (watch)
        for (const WatchedCounter &c : watch->counters)
            if (c.group == group) last = std::max(last, c.window);
    if (last > 0) {
        for (const ModelWindow &window : model.windows)
            if (window.group == group && window.window == last) return &window;
        why = "the model's record has no window " + std::to_string(group) + "." + std::to_string(last) +
              ", which the watch recorded";
        return nullptr;
    }
    const ModelWindow *found = nullptr;
    for (const ModelWindow &window : model.windows)
        if (window.group == group && (!found || window.window > found->window)) found = &window;
    if (!found) why = "the model's record has no window of group " + std::to_string(group);
    return found;
}

// The model's window of the launcher's group, its last, or null with why.
const ModelWindow *model_launcher_window(const ModelRecord &model, std::string &why)
{
    const ModelWindow *found = nullptr;
    for (const ModelWindow &window : model.windows)
        if (window.group == whole_model_group && (!found || window.window > found->window)) found = &window;
    if (!found)
        why = "the model's record has no window of the launcher's group " + std::to_string(whole_model_group) +
              " (whole_count marked none)";
    return found;
}

// The model's count for an event in a window, or false with why; name
// is how the figure names the event.
bool model_count_of(unsigned type, unsigned long long config, const std::string &name, const ModelWindow &window,
                    unsigned long long &count, std::string &why)
{
    const ModelEventCounter *entry = runner_model_event(type, config);
    if (!entry || !entry->counter) {
        why = tool_formatted("the model has no counter for %s (%u:0x%llx)", name.c_str(), type, config) +
              (entry ? std::string(": ") + entry->note : "");
        return false;
    }
    auto found = window.counts.find(entry->counter);
    if (found == window.counts.end()) {
        why = std::string("the model's window ") + std::to_string(window.group) + "." + std::to_string(window.window) +
              " has no count " + entry->counter;
        return false;
    }
    count = found->second;
    return true;
}

// The model's count for a recipe's event in a window, or false with why.
bool model_count(const peRecipe &recipe, int event, const ModelWindow &window, unsigned long long &count,
                 std::string &why)
{
    const peRecipeEvent &e = recipe.events[event];
    return model_count_of(e.type, e.config, e.name, window, count, why);
}

// A counted figure's modelled twin from the window.
Figure model_figure(const Figure &counted, const ModelWindow &window)
{
    Figure figure = counted;
    figure.computed = NAN;
    figure.share = -1;
    figure.reason.clear();
    figure.window = std::to_string(window.group) + "." + std::to_string(window.window);
    int events[2] = {counted.first_event, counted.second_event};
    unsigned long long counts[2] = {};
    // A count of the whole process: its event is the launcher's.
    if (counted.whole) {
        std::string why;
        if (!model_count_of(counted.whole_type, counted.whole_config, counted.label, window, counts[0], why)) {
            figure.provenance = PROVENANCE_NOT_MODELLED;
            figure.reason = why;
            figure.text.clear();
            return figure;
        }
        figure.provenance = PROVENANCE_MODELLED;
        figure.text = std::to_string(counts[0]);
        return figure;
    }
    for (int n = 0; n < (counted.kind == FIGURE_RATIO ? 2 : 1); n++) {
        std::string why;
        if (!model_count(*counted.recipe, events[n], window, counts[n], why)) {
            figure.provenance = PROVENANCE_NOT_MODELLED;
            figure.reason = why;
            figure.text.clear();
            return figure;
        }
    }
    figure.provenance = PROVENANCE_MODELLED;
    if (counted.kind == FIGURE_COUNT) {
        figure.text = std::to_string(counts[0]);
        figure.integer = true;
        return figure;
    }
    figure.integer = false;
    if (counts[1] == 0) {
        const char *divisor =
            runner_model_event(counted.recipe->events[events[1]].type, counted.recipe->events[events[1]].config)
                ->counter;
        figure.provenance = PROVENANCE_MODELLED_NO_VALUE;
        figure.reason = std::string("nothing to divide by: the model counted ") + divisor + " 0";
        figure.text.clear();
        return figure;
    }
    // As the programs compute them: the quotient first, then per 1000.
    double quotient = static_cast<double>(counts[0]) / static_cast<double>(counts[1]);
    if (counted.unit != "ratio") quotient *= 1000.0;
    figure.text = tool_formatted("%.6f", quotient);
    figure.computed = quotient;
    return figure;
}

// The event a counted figure counts, or false when it has none: a
// recipe's, or the launcher's for a count of the whole process.
bool model_figure_event(const Figure &figure, unsigned &type, unsigned long long &config, std::string &name)
{
    if (figure.whole) {
        type = figure.whole_type;
        config = figure.whole_config;
        const ModelEventCounter *entry = runner_model_event(type, config);
        name = entry ? entry->event : figure.label;
        return true;
    }
    if (!figure.recipe || figure.first_event < 0) return false;
    const peRecipeEvent &e = figure.recipe->events[figure.first_event];
    type = e.type;
    config = e.config;
    name = e.name;
    return true;
}

// The kernel's instructions of a report's window (report -1: of the whole
// process): its count of instructions (or INST_RETIRED) as printed, or
// false when the window has none counted whole.
bool model_kernel_instructions(const std::vector<Figure> &counted, int report, long long &instructions)
{
    for (const Figure &figure : counted) {
        unsigned type;
        unsigned long long config;
        std::string name;
        if (figure.report != report || figure.kind != FIGURE_COUNT || figure.provenance != PROVENANCE_WHOLE ||
            (report < 0) != figure.whole || !model_figure_event(figure, type, config, name))
            continue;
        const ModelEventCounter *entry = runner_model_event(type, config);
        if (!entry || !entry->counter || strcmp(entry->counter, "instructions") != 0 || name == "INST_SPEC") continue;
        char *end = nullptr;
        errno = 0;
        instructions = strtoll(figure.text.c_str(), &end, 10);
        if (!figure.text.empty() && *end == '\0' && errno == 0) return true;
    }
    return false;
}

// Whether the model's window is the kernel's: their instructions no
// further apart than the bound, or why not. A program that forges the
// watch's marks moves the model's window away from the kernel's, and this
// is what tells it.
bool model_same_window(const std::vector<Figure> &counted, int report, const ModelWindow &window, long long bound,
                       std::string &why)
{
    long long kernel;
    auto model = window.counts.find("instructions");
    if (!model_kernel_instructions(counted, report, kernel) || model == window.counts.end()) return true;
    long long modelled = static_cast<long long>(model->second);
    if (modelled >= kernel - bound && modelled <= kernel + bound) return true;
    why = "not the same window: the model counted " + std::to_string(model->second) + " instructions in window " +
          std::to_string(window.group) + "." + std::to_string(window.window) + ", the kernel " +
          std::to_string(kernel) + " (at most " + std::to_string(bound) + " apart)";
    return false;
}

}  // namespace

bool runner_read_model(const std::string &text, ModelRecord &record, std::string &error)
{
    record = ModelRecord();
    return runner_read_record(
        text,
        "the model's record",
        [&](const std::string &line) -> std::string {
            std::istringstream words(line);
            std::string first, why;
            words >> first;
            std::vector<std::pair<std::string, std::string>> pairs;
            if (first == "settings" && record.settings_line.empty()) {
                if (!model_read_pairs(words, pairs, why)) return why;
                record.settings_line = line;
                record.settings = pairs;
                return "";
            }
            if (first != "window") return first == "settings" ? "a second settings line" : "it is in no known format";
            std::string numbers;
            ModelWindow window;
            int consumed = 0;
            words >> numbers;
            if (sscanf(numbers.c_str(), "%d.%d%n", &window.group, &window.window, &consumed) != 2 ||
                static_cast<size_t>(consumed) != numbers.size() || window.group < 1 || window.window < 1)
                return "\"" + numbers + "\" is no window G.W";
            for (const ModelWindow &seen : record.windows)
                if (seen.group == window.group && seen.window == window.window)
                    return "window " + numbers + " is given twice";
            if (!model_read_pairs(words, pairs, why)) return why;
            for (const auto &pair : pairs) window.counts[pair.first] = strtoull(pair.second.c_str(), nullptr, 10);
            record.windows.push_back(window);
            return "";
        },
        error);
}

const std::vector<ModelEventCounter> &runner_model_table()
{
    return model_table;
}

const ModelEventCounter *runner_model_event(unsigned type, unsigned long long config)
{
    for (const ModelEventCounter &entry : model_table)
        if (entry.type == type && entry.config == config) return &entry;
    return nullptr;
}

long long runner_model_window_bound(const std::string &board_cpu)
{
    return model_marks_path + (board_cpu == "cortex-a15" ? model_vfp_traps : 0);
}

long long runner_model_whole_bound(const std::string &board_cpu)
{
    return model_whole_bound(runner_model_window_bound(board_cpu));
}

std::vector<Figure> runner_modelled_figures(const std::vector<Figure> &counted, const WatchRecord *watch,
                                            const ModelRecord *model, const std::string &model_error, long long bound)
{
    std::vector<Figure> modelled;
    for (const Figure &figure : counted) {
        bool whole = figure.whole && figure.report < 0;
        if (!whole &&
            (figure.report < 0 || !figure.recipe || (figure.kind != FIGURE_COUNT && figure.kind != FIGURE_RATIO)))
            continue;
        std::string why = model_error;
        const ModelWindow *window = nullptr;
        if (model && whole)
            window = model_launcher_window(*model, why);
        else if (model)
            window = model_window_of(figure.report + 1, watch, *model, why);
        if (window &&
            !model_same_window(counted, figure.report, *window, whole ? model_whole_bound(bound) : bound, why))
            window = nullptr;
        if (window) {
            modelled.push_back(model_figure(figure, *window));
            continue;
        }
        Figure missing = figure;
        missing.provenance = PROVENANCE_NOT_MODELLED;
        missing.share = -1;
        missing.text.clear();
        missing.reason = why;
        modelled.push_back(missing);
    }
    return modelled;
}

void runner_add_modelled_figures(RunRecord &run, const std::string &folder, const WatchRecord *watch,
                                 std::string &settings_line, long long bound)
{
    std::string path = folder + "/" + run.files + ".model", error;
    ModelRecord model;
    struct stat info;
    bool read = false;
    if (stat(path.c_str(), &info) != 0)
        error = "the board handed back no model record (" + run.files + ".model)";
    else if (!runner_read_model(tool_read_text_file(path), model, error))
        run.model_error = error;
    else
        read = true;
    if (read && settings_line.empty()) settings_line = model.settings_line;
    std::vector<Figure> modelled = runner_modelled_figures(run.figures, watch, read ? &model : nullptr, error, bound);
    run.figures.insert(run.figures.end(), modelled.begin(), modelled.end());
}
