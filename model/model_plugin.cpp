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
 *     is counted when the next user block starts anywhere but at that
 *     instruction (where it starts again after a fault, which retired it
 *     not), so that a fault in a block counts only what ran;
 *   - the fetch of the block's bytes, for the L1 instruction cache and TLB,
 *     through the host's address of the instructions (the interface gives
 *     no physical one; within the guest's RAM it differs from the physical
 *     address by a constant);
 *   - each data access with its virtual and physical address;
 *   - the outcome of the branch that ends a block, when the next user block
 *     starts: taken unless it starts right after the branch.
 * The marks are loads from the watch's page; they go to the windows, not
 * to the caches.
 *
 * Arguments: out=FILE (required: the record), user_end=ADDRESS (default
 * 0xc0000000), l2=BYTES (the L2's size, default the model's 1 MiB).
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

/* What the plugin keeps of a translated user block. */
struct PluginBlock {
    uint64_t start;           // the address of its first instruction
    uint64_t host;            // the host's address of it
    uint64_t last;            // the address of its last instruction
    unsigned bytes;           // of all its instructions
    unsigned last_size;       // of its last instruction
    ModelBranchKind last_kind;  // the branch that ends it, if any
};

static FILE *pluginOut;
static uint64_t pluginUserEnd = 0xc0000000u;
/* Instructions completed, counted inline; given to the model at each mark. */
static uint64_t pluginCompleted;
static uint64_t pluginGiven;
/* The user block that ran last. */
static const PluginBlock *pluginPrevious;
/* The windows the watch recorded of each group of the current process. */
static int pluginRecorded[MODEL_WINDOWS_MAX];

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
    case MODEL_MARK_START: model_window_start(value); break;
    case MODEL_MARK_STOP: model_window_stop(value); break;
    case MODEL_MARK_RESET: model_window_reset(value); break;
    case MODEL_MARK_WINDOW: pluginWriteWindow(value); break;
    default: break;
    }
}

static void pluginAccess(unsigned int, qemu_plugin_meminfo_t info, uint64_t address, void *)
{
    if (address - MODEL_MARK_BASE < MODEL_MARK_BYTES) {
        pluginMark(address - MODEL_MARK_BASE);
        return;
    }
    struct qemu_plugin_hwaddr *hardware = qemu_plugin_get_hwaddr(info, address);
    if (!hardware || qemu_plugin_hwaddr_is_io(hardware)) return;
    model_data_access(address,
                      qemu_plugin_hwaddr_phys_addr(hardware),
                      1u << qemu_plugin_mem_size_shift(info),
                      qemu_plugin_mem_is_store(info));
}

static void pluginBlockRuns(unsigned int, void *data)
{
    const PluginBlock *block = static_cast<const PluginBlock *>(data);
    const PluginBlock *previous = pluginPrevious;
    pluginPrevious = block;
    if (previous && block->start != previous->last) {
        pluginCompleted++;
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
    if (count == 0 || start >= pluginUserEnd) return;
    std::vector<const uint8_t *> bytes(count);
    std::vector<unsigned> sizes(count);
    std::vector<ModelBranchKind> kinds(count);
    /* Kept until QEMU ends: a block runs long after its translation. */
    PluginBlock *block = new PluginBlock();
    block->start = start;
    for (size_t i = 0; i < count; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        bytes[i] = static_cast<const uint8_t *>(qemu_plugin_insn_data(insn));
        sizes[i] = static_cast<unsigned>(qemu_plugin_insn_size(insn));
        if (i == 0) block->host = reinterpret_cast<uintptr_t>(qemu_plugin_insn_haddr(insn));
        if (i + 1 == count) block->last = qemu_plugin_insn_vaddr(insn);
        block->bytes += sizes[i];
        if (i > 0) qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &pluginCompleted, 1);
        qemu_plugin_register_vcpu_mem_cb(insn, pluginAccess, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, nullptr);
    }
    model_decode_block(bytes.data(), sizes.data(), count, start, kinds.data());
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

extern "C" QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id,
                                                      const qemu_info_t *info,
                                                      int argc,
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
        } else if (name == "user_end" && pluginNumber(value, &number)) {
            pluginUserEnd = number;
        } else if (name == "l2" && pluginNumber(value, &number) && number > 0 && number <= 0xffffffffu) {
            settings.l2_bytes = static_cast<unsigned>(number);
        } else {
            fprintf(stderr, "a72 model: not an argument it takes: %s\n", arg);
            return 1;
        }
    }
    if (!out) {
        fprintf(stderr, "a72 model: needs out=FILE for its record\n");
        return 1;
    }
    pluginOut = fopen(out, "w");
    if (!pluginOut) {
        fprintf(stderr, "a72 model: cannot write %s: %s\n", out, strerror(errno));
        return 1;
    }
    model_start(settings);
    fprintf(pluginOut,
            "settings l1d_bytes %u l1d_ways %u l1i_bytes %u l1i_ways %u l2_bytes %u l2_ways %u line_bytes %u "
            "l1d_tlb_entries %u l1i_tlb_entries %u page_bytes %u\n",
            settings.l1d_bytes,
            settings.l1d_ways,
            settings.l1i_bytes,
            settings.l1i_ways,
            settings.l2_bytes,
            settings.l2_ways,
            settings.line_bytes,
            settings.l1d_tlb_entries,
            settings.l1i_tlb_entries,
            settings.page_bytes);
    fflush(pluginOut);
    qemu_plugin_register_vcpu_tb_trans_cb(id, pluginTranslate);
    qemu_plugin_register_atexit_cb(id, pluginExit, nullptr);
    return 0;
}
