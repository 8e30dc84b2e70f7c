/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The board's model plugin, liba72_model.so: loaded into QEMU's system
 * emulation (-plugin), it feeds the Cortex-A72 model (model.h) the guest's
 * user-mode execution and writes the model's counts of each counting window
 * the watch marks (perf_watch/model_marks.h). It is built against QEMU's
 * plugin interface header, version 1, which is GPL-2.0-or-later, and so is
 * this file.
 *
 * What it sees. The interface gives no registers and no processor mode, so
 * user mode is told by address: a translated block below user_end (the
 * kernel's split: 0xc0000000 for the 32-bit kernels, 4 GiB for compat mode
 * under a 64-bit one) is the user's, and only those blocks are
 * instrumented. Of every user block it sees
 *   - each instruction that completes: an inline count before each of the
 *     block's instructions counts the one before it, and the block's last
 *     is counted when the next user block starts, unless an exception that
 *     returns to the instruction it stopped at (a fault, or an undefined
 *     instruction: the 32-bit kernel's first VFP instruction of a time
 *     slice) came between and the next block starts within this one, where
 *     it runs again what did not retire. Exceptions are told by the vector
 *     the kernel's first block after user code starts at: the Armv7
 *     kernel's vectors at 0xffff0000, or the Armv8 kernel's entries for
 *     32-bit user code in its 2 KiB-aligned table (synchronous at 0x600,
 *     which an svc also takes, but an svc ends a block, so the next starts
 *     past it; interrupts at 0x680, taken between blocks);
 *   - the fetch of the block's bytes, for the L1 instruction cache and TLB,
 *     through the host's address of the instructions (the interface gives
 *     no physical one; within the guest's RAM it differs from the physical
 *     address by a constant);
 *   - each data access with its virtual and physical address, and the
 *     instruction that made it, as the decoder reads it: QEMU splits an
 *     LDRD, LDM or VLDM into an access per word or register, and an access
 *     by the instruction of the access before, since its block started, is
 *     that instruction's again (a block's start sets this apart: an
 *     instruction run again after a fault counts again);
 *   - the outcome of the branch that ends a block, when the next user block
 *     starts: taken unless it starts right after the branch.
 * The marks are loads from the watch's region; they go to the windows,
 * not to the caches.
 *
 * Arguments: out=FILE (required: the record), kernel=armhf|arm64 (the
 * guest's kernel, default armhf: its user space ends at 0xc0000000, an
 * arm64 kernel's compat user space at 4 GiB), l2=BYTES (the L2's size,
 * default the model's 1 MiB), and the prefetcher's (model_prefetch.h):
 * prefetch=0|1 (off or on, default on), prefetch_streams=N,
 * prefetch_training=N (misses), prefetch_distance=N and
 * prefetch_l2_distance=N (strides), prefetch_reach=N (lines), each checked
 * by the model's rule for its settings.
 *
 * The record, one line each, numbers in decimal:
 *   settings l1d_bytes 32768 l1d_ways 2 ... page_bytes 4096
 *   job N                      (a process of the board's job N begins)
 *   window G.W NAME COUNT ...  (every counter of model.h, by name)
 * A window line is written when the watch records the W-th window of the
 * process's group G, with the model's counts of that group since its last
 * reset, as the program's read gives the kernel's.
 *
 * The guest has one processor (the boards have one); nothing here is made
 * for several.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <qemu-plugin.h>
}

#include "model.h"
#include "model_decode.h"
#include "model_marks.h"

extern "C" {
QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;
}

/* What the plugin keeps of each instruction of a user block, its memory callback's data. */
struct PluginInstruction {
    uint16_t address_registers;  // of its address, as model.h's ModelAccessInstruction
    uint16_t loaded_registers;
};

/* What the plugin keeps of a translated user block. */
struct PluginBlock {
    uint64_t start;             // the address of its first instruction
    uint64_t host;              // the host's address of it
    uint64_t last;              // the address of its last instruction
    unsigned bytes;             // of all its instructions
    unsigned last_size;         // of its last instruction
    ModelBranchKind last_kind;  // the branch that ends it, if any
};

static FILE *pluginOut;
static uint64_t pluginUserEnd = 0xc0000000u;
static bool pluginArm64;
/*
 * Whether the last block that ran was the user's, and whether the kernel,
 * entered since, took an exception that returns to where it stopped.
 */
static bool pluginAfterUser;
static bool pluginStoppedShort;
/* Instructions completed, counted inline; given to the model at each mark. */
static uint64_t pluginCompleted;
static uint64_t pluginGiven;
/* The user block that ran last. */
static const PluginBlock *pluginPrevious;
/* The instruction of the last data access since the current block started, if any. */
static const void *pluginAccessBy;
/* The windows the watch recorded of each group of the current process. */
static int pluginRecorded[MODEL_WINDOWS_MAX];
#ifdef A72_MODEL_CHECK_TRANSLATIONS
/* Kept translations checked against QEMU's, and where their tally goes (see pluginAccess). */
static uint64_t pluginCompared, pluginDiffered;
static char pluginCheckFile[4096];
#endif

static void pluginGiveInstructions(void)
{
    model_count_instructions(pluginCompleted - pluginGiven);
    pluginGiven = pluginCompleted;
}

static void pluginWriteWindow(int group)
{
    uint64_t counts[MODEL_COUNTER_COUNT];
    model_window_counts(group, counts);
    fprintf(pluginOut, "window %d.%d", group, ++pluginRecorded[group]);
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++)
        fprintf(pluginOut, " %s %" PRIu64, model_counter_name(static_cast<ModelCounter>(counter)), counts[counter]);
    fputc('\n', pluginOut);
    fflush(pluginOut);
#ifdef A72_MODEL_CHECK_TRANSLATIONS
    if (FILE *check = fopen(pluginCheckFile, "w")) {
        fprintf(check, "compared %" PRIu64 " differed %" PRIu64 "\n", pluginCompared, pluginDiffered);
        fclose(check);
    }
#endif
}

static void pluginMark(uint64_t offset)
{
    int kind = static_cast<int>(offset >> 12);
    int value = static_cast<int>(offset & (MODEL_MARK_VALUES - 1));
    pluginGiveInstructions();
    if (kind == MODEL_MARK_JOB) {
        for (int group = 0; group < MODEL_WINDOWS_MAX; group++) {
            model_window_stop(group);
            model_window_reset(group);
            pluginRecorded[group] = 0;
        }
        fprintf(pluginOut, "job %d\n", value);
        fflush(pluginOut);
        return;
    }
    if (value >= MODEL_WINDOWS_MAX) return;
    switch (kind) {
    case MODEL_MARK_START:
        model_window_start(value);
        break;
    case MODEL_MARK_STOP:
        model_window_stop(value);
        break;
    case MODEL_MARK_RESET:
        model_window_reset(value);
        break;
    case MODEL_MARK_WINDOW:
        pluginWriteWindow(value);
        break;
    default:
        break;
    }
}

/*
 * The marks' region of the process that greeted last (model_marks.h), the
 * greeting seen so far, and the first load of a pair.
 */
static uint64_t pluginRegion;
static bool pluginHaveRegion;
static unsigned pluginGreeted;
static uint64_t pluginGreetingPage;
static uint64_t pluginPairFirst;
static bool pluginPairBegun;
static const unsigned pluginGreeting[MODEL_MARK_GREETING_LOADS] = {
    MODEL_MARK_GREETING_1, MODEL_MARK_GREETING_2, MODEL_MARK_GREETING_3, MODEL_MARK_GREETING_4};

/*
 * Whether the access is a mark's, or the greeting's last, which the caches
 * never see. The greeting is followed along every access; its first loads
 * go on to the caches, since until the last one they may be the program's.
 */
static bool pluginMarkAccess(uint64_t address)
{
    uint64_t page = address & ~uint64_t(0xfff);
    unsigned within = static_cast<unsigned>(address & 0xfff);
    if (within == pluginGreeting[pluginGreeted] && (pluginGreeted == 0 || page == pluginGreetingPage)) {
        pluginGreetingPage = page;
        if (++pluginGreeted == MODEL_MARK_GREETING_LOADS) {
            pluginGreeted = 0;
            pluginRegion = page;
            pluginHaveRegion = true;
            pluginPairBegun = false;
            return true;
        }
    } else {
        pluginGreeted = within == pluginGreeting[0] ? 1 : 0;
        pluginGreetingPage = page;
    }
    if (!pluginHaveRegion || address - pluginRegion >= MODEL_MARK_BYTES) {
        pluginPairBegun = false;
        return false;
    }
    uint64_t offset = address - pluginRegion;
    if (pluginPairBegun && offset == (pluginPairFirst ^ (MODEL_MARK_BYTES - 1))) {
        pluginPairBegun = false;
        pluginMark(pluginPairFirst);
    } else {
        pluginPairFirst = offset;
        pluginPairBegun = true;
    }
    return true;
}

/*
 * The physical 4 KiB page of each user data page seen, a direct-mapped
 * table by virtual page, so that most accesses skip QEMU's lookup. An entry
 * holds while its generation is the current one; every exception entry
 * starts a new generation, since on a one-processor guest only the kernel,
 * entered through one, changes the user's mappings. Only RAM is kept: an
 * IO page asks QEMU every time. Built with A72_MODEL_CHECK_TRANSLATIONS,
 * every kept translation is checked against QEMU's and the tally written,
 * at each window's record, to the file $A72_MODEL_CHECK_FILE names (or the
 * record's name with ".translations" after it).
 */
enum { PLUGIN_PAGES = 1024 };
struct PluginPage {
    uint64_t virtual_page;
    uint64_t physical_page;
    uint64_t generation;
};
static PluginPage pluginPages[PLUGIN_PAGES];
static uint64_t pluginGeneration = 1;  // the table's zeros are of none

static void pluginAccess(unsigned int, qemu_plugin_meminfo_t info, uint64_t address, void *data)
{
    bool more = data == pluginAccessBy;
    pluginAccessBy = data;
    if (pluginMarkAccess(address)) return;
    uint64_t virtual_page = address >> 12;
    PluginPage &kept = pluginPages[virtual_page & (PLUGIN_PAGES - 1)];
    uint64_t physical;
    if (kept.generation == pluginGeneration && kept.virtual_page == virtual_page) {
        physical = kept.physical_page << 12 | (address & 0xfff);
#ifdef A72_MODEL_CHECK_TRANSLATIONS
        struct qemu_plugin_hwaddr *hardware = qemu_plugin_get_hwaddr(info, address);
        pluginCompared++;
        pluginDiffered +=
            !hardware || qemu_plugin_hwaddr_is_io(hardware) || qemu_plugin_hwaddr_phys_addr(hardware) != physical;
#endif
    } else {
        struct qemu_plugin_hwaddr *hardware = qemu_plugin_get_hwaddr(info, address);
        if (!hardware || qemu_plugin_hwaddr_is_io(hardware)) return;
        physical = qemu_plugin_hwaddr_phys_addr(hardware);
        kept = {virtual_page, physical >> 12, pluginGeneration};
    }
    unsigned size = 1u << qemu_plugin_mem_size_shift(info);
    bool store = qemu_plugin_mem_is_store(info);
    if (more) {
        model_instruction_access_more(address, physical, size, store);
        return;
    }
    const PluginInstruction *instruction = static_cast<const PluginInstruction *>(data);
    model_instruction_access(
        address,
        physical,
        size,
        store,
        ModelAccessInstruction{pluginCompleted, instruction->address_registers, instruction->loaded_registers});
}

/* The kernel's first block after user code, at an exception's vector. */
static void pluginException(unsigned int, void *data)
{
    pluginGeneration++;
    if (!pluginAfterUser) return;
    pluginAfterUser = false;
    pluginStoppedShort = data != nullptr;
}

/*
 * Whether a kernel block at the address is an exception's entry from user
 * code, and if so whether that exception returns to where it stopped (set
 * in *short_).
 */
static bool pluginVector(uint64_t address, bool *short_)
{
    if (pluginArm64) {
        unsigned entry = static_cast<unsigned>(address & 0x7ff);
        *short_ = entry == 0x600;
        return entry == 0x600 || entry == 0x680 || entry == 0x700;
    }
    if (address < 0xffff0000u || address >= 0xffff0020u) return false;
    unsigned entry = static_cast<unsigned>(address - 0xffff0000u);
    /* Undefined instruction, prefetch abort, data abort; svc, interrupts. */
    *short_ = entry == 0x04 || entry == 0x0c || entry == 0x10;
    return entry >= 0x04 && entry != 0x14;
}

static void pluginBlockRuns(unsigned int, void *data)
{
    const PluginBlock *block = static_cast<const PluginBlock *>(data);
    const PluginBlock *previous = pluginPrevious;
    pluginPrevious = block;
    bool again = pluginStoppedShort && previous && block->start >= previous->start && block->start <= previous->last;
    pluginAfterUser = true;
    pluginStoppedShort = false;
    pluginAccessBy = nullptr;
    if (previous && !again) {
        pluginCompleted++;
        model_instructions_reached(pluginCompleted);
        if (previous->last_kind != MODEL_BRANCH_NONE)
            model_branch(previous->last,
                         previous->last_size,
                         previous->last_kind,
                         block->start != previous->last + previous->last_size,
                         block->start);
    }
    model_fetch(block->start, block->host, block->bytes, 0);
}

static void pluginTranslate(qemu_plugin_id_t, struct qemu_plugin_tb *tb)
{
    size_t count = qemu_plugin_tb_n_insns(tb);
    uint64_t start = qemu_plugin_tb_vaddr(tb);
    if (count == 0) return;
    if (start >= pluginUserEnd) {
        bool short_ = false;
        if (pluginVector(start, &short_))
            qemu_plugin_register_vcpu_tb_exec_cb(
                tb, pluginException, QEMU_PLUGIN_CB_NO_REGS, short_ ? reinterpret_cast<void *>(1) : nullptr);
        return;
    }
    std::vector<const uint8_t *> bytes(count);
    std::vector<unsigned> sizes(count);
    std::vector<ModelBranchKind> kinds(count);
    std::vector<ModelMemoryDecode> memory(count);
    /* Kept until QEMU ends: a block runs long after its translation. */
    PluginBlock *block = new PluginBlock();
    PluginInstruction *instructions = new PluginInstruction[count];
    block->start = start;
    for (size_t i = 0; i < count; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        bytes[i] = static_cast<const uint8_t *>(qemu_plugin_insn_data(insn));
        sizes[i] = static_cast<unsigned>(qemu_plugin_insn_size(insn));
        if (i == 0) block->host = reinterpret_cast<uintptr_t>(qemu_plugin_insn_haddr(insn));
        if (i + 1 == count) block->last = qemu_plugin_insn_vaddr(insn);
        block->bytes += sizes[i];
    }
    model_decode_block(bytes.data(), sizes.data(), count, start, kinds.data(), memory.data());
    for (size_t i = 0; i < count; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        const ModelMemoryDecode &decoded = memory[i];
        uint16_t address = 0;
        if (decoded.kind != MODEL_MEMORY_NONE) address = uint16_t(1u << decoded.base);
        if (decoded.kind != MODEL_MEMORY_NONE && decoded.index != MODEL_DECODE_NO_REGISTER)
            address = uint16_t(address | 1u << decoded.index);
        instructions[i] = PluginInstruction{address, decoded.loaded};
        if (i > 0) qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &pluginCompleted, 1);
        qemu_plugin_register_vcpu_mem_cb(
            insn, pluginAccess, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, &instructions[i]);
    }
    block->last_size = sizes[count - 1];
    block->last_kind = kinds[count - 1];
    qemu_plugin_register_vcpu_tb_exec_cb(tb, pluginBlockRuns, QEMU_PLUGIN_CB_NO_REGS, block);
}

static void pluginExit(qemu_plugin_id_t, void *)
{
    fflush(pluginOut);
}

/* A number of an argument, decimal or hexadecimal after 0x; false if it is none. */
static bool pluginNumber(const char *text, uint64_t *value)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long parsed = strtoull(text, &end, 0);
    if (errno || end == text || *end || text[0] == '-') return false;
    *value = parsed;
    return true;
}

/*
 * The settings, in the order of the record's settings line, each under
 * its name there; those marked argument are also taken as name=N. The
 * prefetcher's on or off, a flag, has no field here (null).
 */
struct PluginSetting {
    const char *name;
    unsigned ModelSettings::*field;
    bool argument;
};
static const PluginSetting pluginSettings[] = {
    {"l1d_bytes", &ModelSettings::l1d_bytes, false},
    {"l1d_ways", &ModelSettings::l1d_ways, false},
    {"l1i_bytes", &ModelSettings::l1i_bytes, false},
    {"l1i_ways", &ModelSettings::l1i_ways, false},
    {"l2_bytes", &ModelSettings::l2_bytes, false},
    {"l2_ways", &ModelSettings::l2_ways, false},
    {"line_bytes", &ModelSettings::line_bytes, false},
    {"l1d_tlb_entries", &ModelSettings::l1d_tlb_entries, false},
    {"l1i_tlb_entries", &ModelSettings::l1i_tlb_entries, false},
    {"page_bytes", &ModelSettings::page_bytes, false},
    {"prefetch", nullptr, false},
    {"prefetch_streams", &ModelSettings::prefetch_streams, true},
    {"prefetch_training", &ModelSettings::prefetch_training_misses, true},
    {"prefetch_distance", &ModelSettings::prefetch_distance, true},
    {"prefetch_l2_distance", &ModelSettings::prefetch_l2_distance, true},
    {"prefetch_reach", &ModelSettings::prefetch_reach, true},
    {"l2_tlb_entries", &ModelSettings::l2_tlb_entries, false},
    {"l2_tlb_ways", &ModelSettings::l2_tlb_ways, false},
};

/* The numeric setting an argument's name sets, or null. */
static unsigned *pluginArgumentSetting(ModelSettings &settings, const std::string &name)
{
    for (const PluginSetting &setting : pluginSettings)
        if (setting.argument && name == setting.name) return &(settings.*setting.field);
    return nullptr;
}

extern "C" QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                                      char **argv)
{
    if (!info->system_emulation) {
        fprintf(stderr, "a72 model: needs QEMU's system emulation\n");
        return 1;
    }
    ModelSettings settings = model_default_settings();
    const char *out = nullptr;
    for (int i = 0; i < argc; i++) {
        const char *arg = argv[i];
        const char *equals = strchr(arg, '=');
        std::string name = equals ? std::string(arg, equals) : std::string(arg);
        const char *value = equals ? equals + 1 : "";
        uint64_t number = 0;
        if (name == "out" && *value) {
            out = value;
        } else if (name == "kernel" && (!strcmp(value, "armhf") || !strcmp(value, "arm64"))) {
            pluginArm64 = !strcmp(value, "arm64");
            pluginUserEnd = pluginArm64 ? 0x100000000u : 0xc0000000u;
        } else if (name == "l2" && pluginNumber(value, &number) && number > 0 && number <= 0xffffffffu) {
            settings.l2_bytes = static_cast<unsigned>(number);
        } else if (name == "prefetch" && (!strcmp(value, "0") || !strcmp(value, "1"))) {
            settings.prefetch = !strcmp(value, "1");
        } else if (unsigned *prefetch = pluginArgumentSetting(settings, name)) {
            if (!pluginNumber(value, &number) || number > 0xffffffffu) {
                fprintf(stderr, "a72 model: not a number for %s: %s\n", name.c_str(), value);
                return 1;
            }
            *prefetch = static_cast<unsigned>(number);
        } else {
            fprintf(stderr, "a72 model: not an argument it takes: %s\n", arg);
            return 1;
        }
    }
    if (!out) {
        fprintf(stderr, "a72 model: needs out=FILE for its record\n");
        return 1;
    }
#ifdef A72_MODEL_CHECK_TRANSLATIONS
    const char *check_file = getenv("A72_MODEL_CHECK_FILE");
    if (check_file) {
        snprintf(pluginCheckFile, sizeof pluginCheckFile, "%s", check_file);
    } else {
        snprintf(pluginCheckFile, sizeof pluginCheckFile, "%s.translations", out);
    }
#endif
    if (const char *problem = model_settings_problem(settings)) {
        fprintf(stderr, "a72 model: %s\n", problem);
        return 1;
    }
    pluginOut = fopen(out, "w");
    if (!pluginOut) {
        fprintf(stderr, "a72 model: cannot write %s: %s\n", out, strerror(errno));
        return 1;
    }
    model_start(settings);
    fputs("settings", pluginOut);
    for (const PluginSetting &setting : pluginSettings)
        fprintf(pluginOut,
                " %s %u",
                setting.name,
                setting.field       ? settings.*setting.field
                : settings.prefetch ? 1u
                                    : 0u);
    fputc('\n', pluginOut);
    fflush(pluginOut);
    qemu_plugin_register_vcpu_tb_trans_cb(id, pluginTranslate);
    qemu_plugin_register_atexit_cb(id, pluginExit, nullptr);
    return 0;
}
