// The model's caches and TLBs held to the plainest implementation of the
// same policies: true LRU by the time of each way's last use, searched in
// full on every access. Both are driven with access streams shaped like
// the suite's programs (a shuffled chase, strided walks with stores, a
// matrix product's walk, a long random stream with fetches among the
// accesses and accesses across lines and pages), and must agree access by
// access (hit or miss, and each dirty victim's line), and, through the
// model's entry points, on every counter the caches and TLBs move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model.h"
#include "model_cache.h"
#include "model_test_support.h"
#include "model_tlb.h"

namespace {

const ModelSettings defaults = model_default_settings();

// ---- the reference: sets of ways with a time of last use each ----

/* A cache or TLB: sets * ways of tags, empty ~0, with last use 0 when empty. */
struct Reference {
    unsigned ways = 0, shift = 0;
    uint64_t set_mask = 0, clock = 0;
    std::vector<uint64_t> tags, last_use;
    std::vector<bool> dirty;
};

unsigned shift_of(unsigned power)
{
    unsigned shift = 0;
    while ((1u << shift) < power) shift++;
    return shift;
}

Reference reference(unsigned entries, unsigned ways, unsigned unit_bytes)
{
    Reference made;
    made.ways = ways;
    made.shift = shift_of(unit_bytes);
    made.set_mask = entries / ways - 1;
    made.tags.assign(entries, ~uint64_t(0));
    made.last_use.assign(entries, 0);
    made.dirty.assign(entries, false);
    return made;
}

/* An access: hit, or the oldest way of the set (an empty one first) replaced. */
ModelCacheResult reference_access(Reference &ref, uint64_t address, bool write)
{
    uint64_t tag = address >> ref.shift;
    size_t first = size_t(tag & ref.set_mask) * ref.ways;
    uint64_t now = ++ref.clock;
    size_t victim = first;
    for (size_t way = first; way < first + ref.ways; way++) {
        if (ref.tags[way] == tag) {
            ref.last_use[way] = now;
            if (write) ref.dirty[way] = true;
            return {true, false, 0};
        }
        if (ref.last_use[way] < ref.last_use[victim]) victim = way;
    }
    ModelCacheResult result = {
        false, ref.tags[victim] != ~uint64_t(0) && ref.dirty[victim], ref.tags[victim] << ref.shift};
    ref.tags[victim] = tag;
    ref.last_use[victim] = now;
    ref.dirty[victim] = write;
    return result;
}

/* The caches and TLBs of the default settings. */
struct ReferenceCore {
    Reference l1d, l1i, l2, dtlb, itlb, l2tlb;
    ModelCounts counts{};
};

ReferenceCore reference_core()
{
    ReferenceCore core;
    core.l1d = reference(defaults.l1d_bytes / defaults.line_bytes, defaults.l1d_ways, defaults.line_bytes);
    core.l1i = reference(defaults.l1i_bytes / defaults.line_bytes, defaults.l1i_ways, defaults.line_bytes);
    core.l2 = reference(defaults.l2_bytes / defaults.line_bytes, defaults.l2_ways, defaults.line_bytes);
    core.dtlb = reference(defaults.l1d_tlb_entries, defaults.l1d_tlb_entries, defaults.page_bytes);
    core.itlb = reference(defaults.l1i_tlb_entries, defaults.l1i_tlb_entries, defaults.page_bytes);
    core.l2tlb = reference(defaults.l2_tlb_entries, defaults.l2_tlb_ways, defaults.page_bytes);
    return core;
}

void reference_l1_tlb_refill(ReferenceCore &core, uint64_t address)
{
    core.counts[MODEL_L2_TLB_ACCESS]++;
    if (!reference_access(core.l2tlb, address, false).hit) core.counts[MODEL_L2_TLB_REFILL]++;
}

void reference_l2(ReferenceCore &core, uint64_t address, bool write)
{
    core.counts[write ? MODEL_L2_WRITE : MODEL_L2_READ]++;
    ModelCacheResult result = reference_access(core.l2, address, write);
    if (!result.hit && !write) core.counts[MODEL_L2_REFILL]++;
    if (result.dirty_victim) core.counts[MODEL_L2_WRITEBACK]++;
}

// ---- the streams ----

/* A load or store of the data side, or a fetch of the instruction side. */
struct Access {
    uint64_t address;  // virtual
    unsigned bytes;
    bool store, fetch;
};

/* The physical page of a virtual one: scattered, one to one. */
uint64_t physical(uint64_t address)
{
    uint64_t page = address >> 12;
    return ((page * 0x9e3779b1u) & 0xfffff) << 12 | (address & 0xfff);
}

/* The caches' address of a fetch: the virtual one moved by a constant, as the plugin's host address is. */
uint64_t fetch_cache_address(uint64_t address)
{
    return address + 0x7f0000001000ull;
}

uint64_t next_random(uint64_t &seed)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

/* A loop's fetch of its 32 bytes before each step, as a program's block runs. */
void add_step(std::vector<Access> &stream, const Access &access)
{
    stream.push_back({0x10000, 32, false, true});
    stream.push_back(access);
}

/* link_hop's walk: every 64-byte node of the working set once a round, in one shuffled cycle. */
std::vector<Access> shuffled_chase(uint64_t bytes, int rounds)
{
    std::vector<uint64_t> order(bytes / 64);
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    uint64_t seed = 0x2545f4914f6cdd1dull + bytes;
    for (size_t i = order.size() - 1; i > 0; i--) std::swap(order[i], order[next_random(seed) % (i + 1)]);
    std::vector<Access> stream;
    for (int round = 0; round < rounds; round++)
        for (uint64_t node : order) add_step(stream, {0x20000000 + node * 64, 4, false, false});
    return stream;
}

/* A read-modify-write of every stride-th byte of the working set, round after round. */
std::vector<Access> strided_walk(uint64_t bytes, uint64_t stride, int rounds)
{
    std::vector<Access> stream;
    for (int round = 0; round < rounds; round++)
        for (uint64_t offset = 0; offset < bytes; offset += stride) {
            add_step(stream, {0x30000000 + offset, 8, false, false});
            stream.push_back({0x30000000 + offset, 8, true, false});
        }
    return stream;
}

/* The naive product of n x n doubles whose rows are row_bytes apart: R[i][j] += A[i][k] * B[k][j]. */
std::vector<Access> matrix_walk(uint64_t n, uint64_t row_bytes)
{
    const uint64_t a = 0x40000000, b = a + n * row_bytes, r = b + n * row_bytes;
    std::vector<Access> stream;
    for (uint64_t i = 0; i < n; i++)
        for (uint64_t j = 0; j < n; j++) {
            for (uint64_t k = 0; k < n; k++) {
                add_step(stream, {a + i * row_bytes + k * 8, 8, false, false});
                stream.push_back({b + k * row_bytes + j * 8, 8, false, false});
            }
            stream.push_back({r + i * row_bytes + j * 8, 8, true, false});
        }
    return stream;
}

/*
 * Random accesses over a working set: loads and stores of 1 to 16 bytes
 * at any alignment (so some cross a line or a page), and fetches of 4 to
 * 128 bytes from a code region of a quarter of the set, one in eight.
 */
std::vector<Access> random_stream(uint64_t bytes, size_t count, uint64_t seed)
{
    std::vector<Access> stream;
    for (size_t i = 0; i < count; i++) {
        uint64_t draw = next_random(seed);
        if (draw % 8 == 0) {
            stream.push_back({0x8000 + (draw >> 8) % (bytes / 4), unsigned(4 + (draw >> 40) % 125), false, true});
        } else {
            unsigned sizes[] = {1, 2, 4, 8, 16};
            stream.push_back({0x50000000 + (draw >> 8) % bytes, sizes[(draw >> 40) % 5], (draw >> 50) % 3 == 0, false});
        }
    }
    return stream;
}

struct Stream {
    std::string name;
    std::vector<Access> accesses;
};

const std::vector<Stream> &streams()
{
    static const std::vector<Stream> made = {
        {"ChaseWithinTheL1D", shuffled_chase(16 * 1024, 8)},
        {"ChaseWithinTheL2", shuffled_chase(256 * 1024, 4)},
        {"ChaseBeyondTheL2", shuffled_chase(2 * 1024 * 1024, 3)},
        {"StrideOfALine", strided_walk(512 * 1024, 64, 3)},
        {"StrideOfAPage", strided_walk(8 * 1024 * 1024, 4096, 3)},
        {"StrideOf8000Bytes", strided_walk(16 * 1024 * 1024, 8000, 3)},
        {"NaiveMatrixProduct", matrix_walk(64, 8000)},
        {"RandomOver64KiB", random_stream(64 * 1024, 400000, 1)},
        {"RandomOver1MiB", random_stream(1024 * 1024, 400000, 2)},
        {"RandomOver4MiB", random_stream(4 * 1024 * 1024, 1000000, 3)},
        {"RandomOver64MiB", random_stream(64 * 1024 * 1024, 400000, 4)},
    };
    return made;
}

std::vector<std::string> stream_names()
{
    std::vector<std::string> names;
    for (const Stream &stream : streams()) names.push_back(stream.name);
    return names;
}

const std::vector<Access> &stream_named(const std::string &name)
{
    for (const Stream &stream : streams())
        if (stream.name == name) return stream.accesses;
    static const std::vector<Access> none;
    return none;
}

std::string name_of(const testing::TestParamInfo<std::string> &info)
{
    return info.param;
}

class ModelCacheReference : public testing::TestWithParam<std::string> {};

// Each cache alone, with each stream's lines (the data side's to the L1D
// and the L2, the fetches' to the L1I), hit for hit and victim for victim.
TEST_P(ModelCacheReference, CachesAgreeAccessByAccess)
{
    struct Level {
        ModelCacheId id;
        unsigned bytes, ways;
        bool fetches;  // which side's lines it sees
    };
    const Level levels[] = {{MODEL_CACHE_L1D, defaults.l1d_bytes, defaults.l1d_ways, false},
                            {MODEL_CACHE_L2, defaults.l2_bytes, defaults.l2_ways, false},
                            {MODEL_CACHE_L1I, defaults.l1i_bytes, defaults.l1i_ways, true}};
    const std::vector<Access> &accesses = stream_named(GetParam());
    ASSERT_FALSE(accesses.empty());
    for (const Level &level : levels) {
        model_cache_setup(level.id, level.bytes, level.ways, defaults.line_bytes);
        Reference ref = reference(level.bytes / defaults.line_bytes, level.ways, defaults.line_bytes);
        uint64_t misses = 0;
        for (size_t step = 0; step < accesses.size(); step++) {
            const Access &access = accesses[step];
            if (access.fetch != level.fetches) continue;
            uint64_t address = access.fetch ? fetch_cache_address(access.address) : physical(access.address);
            ModelCacheResult expected = reference_access(ref, address, access.store);
            ModelCacheResult got = model_cache_access(level.id, address, access.store);
            ASSERT_EQ(got.hit, expected.hit) << "cache " << level.id << ", step " << step;
            ASSERT_EQ(got.dirty_victim, expected.dirty_victim) << "cache " << level.id << ", step " << step;
            if (expected.dirty_victim) {
                ASSERT_EQ(got.victim_address, expected.victim_address) << "cache " << level.id << ", step " << step;
            }
            misses += !expected.hit;
        }
        // The stream reached this cache's misses (every stream's data misses the cold L1D).
        if (!level.fetches) {
            EXPECT_GT(misses, 0u) << "cache " << level.id;
        }
    }
}

// Each TLB alone, with each stream's pages (the data side's to the data
// TLB and the L2 TLB, the fetches' to the instruction TLB).
TEST_P(ModelCacheReference, TlbsAgreeLookupByLookup)
{
    struct Level {
        ModelTlbId id;
        unsigned entries, ways;
        bool fetches;
    };
    const Level levels[] = {{MODEL_TLB_DATA, defaults.l1d_tlb_entries, defaults.l1d_tlb_entries, false},
                            {MODEL_TLB_L2, defaults.l2_tlb_entries, defaults.l2_tlb_ways, false},
                            {MODEL_TLB_INSTRUCTION, defaults.l1i_tlb_entries, defaults.l1i_tlb_entries, true}};
    const std::vector<Access> &accesses = stream_named(GetParam());
    for (const Level &level : levels) {
        model_tlb_setup(level.id, level.entries, defaults.page_bytes, level.ways);
        Reference ref = reference(level.entries, level.ways, defaults.page_bytes);
        for (size_t step = 0; step < accesses.size(); step++) {
            const Access &access = accesses[step];
            if (access.fetch != level.fetches) continue;
            bool expected = reference_access(ref, access.address, false).hit;
            ASSERT_EQ(model_tlb_lookup(level.id, access.address), expected) << "TLB " << level.id << ", step " << step;
        }
    }
}

// The whole path, through model_data_access and model_fetch: every counter
// the caches and TLBs move, against the reference's levels wired the way
// the model documents (an L1 refill reads the L2; a dirty L1D victim is
// written to it; an L1 TLB refill asks the L2 TLB). The prefetcher, which
// the reference does not have, is off.
TEST_P(ModelCacheReference, CountersAgree)
{
    const std::vector<Access> &accesses = stream_named(GetParam());
    ReferenceCore core = reference_core();
    ModelCounts &expected = core.counts;
    const uint64_t line = defaults.line_bytes, page = defaults.page_bytes;
    ModelSettings settings = defaults;
    settings.prefetch = false;
    model_start(settings);
    model_window_start(0);
    for (const Access &access : accesses) {
        uint64_t last = access.address + access.bytes - 1;
        if (access.fetch) {
            uint64_t cache = fetch_cache_address(access.address);
            model_fetch(access.address, cache, access.bytes, 0);
            for (uint64_t at = access.address / page; at <= last / page; at++)
                if (!reference_access(core.itlb, at * page, false).hit) {
                    expected[MODEL_L1I_TLB_REFILL]++;
                    reference_l1_tlb_refill(core, at * page);
                }
            for (uint64_t at = cache / line; at <= (cache + access.bytes - 1) / line; at++) {
                expected[MODEL_L1I_ACCESS]++;
                if (reference_access(core.l1i, at * line, false).hit) continue;
                expected[MODEL_L1I_REFILL]++;
                reference_l2(core, at * line, false);
            }
            continue;
        }
        uint64_t where = physical(access.address);
        model_data_access(access.address, where, access.bytes, access.store);
        expected[access.store ? MODEL_STORES : MODEL_LOADS]++;
        expected[MODEL_L1D_ACCESS]++;
        for (uint64_t at = access.address / page; at <= last / page; at++)
            if (!reference_access(core.dtlb, at * page, false).hit) {
                expected[MODEL_L1D_TLB_REFILL]++;
                expected[access.store ? MODEL_L1D_TLB_REFILL_STORE : MODEL_L1D_TLB_REFILL_LOAD]++;
                reference_l1_tlb_refill(core, at * page);
            }
        // Lines by the physical address; the physical pages of an access across a page are the model's, as given.
        for (uint64_t at = where / line; at <= (where + access.bytes - 1) / line; at++) {
            ModelCacheResult result = reference_access(core.l1d, at * line, access.store);
            if (result.hit) continue;
            expected[MODEL_L1D_REFILL]++;
            reference_l2(core, at * line, false);
            if (!result.dirty_victim) continue;
            expected[MODEL_L1D_WRITEBACK]++;
            reference_l2(core, result.victim_address, true);
        }
    }
    ModelCounts counts = model_test_counts(0);
    // The instructions, the cycle estimate and the branches are not the caches' and TLBs' to move.
    for (ModelCounter other : {MODEL_INSTRUCTIONS, MODEL_CYCLES, MODEL_BRANCHES, MODEL_BRANCH_MISPREDICTS})
        counts[other] = expected[other] = 0;
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++)
        EXPECT_EQ(counts[counter], expected[counter]) << model_counter_name(ModelCounter(counter));
    EXPECT_GT(expected[MODEL_L1D_REFILL], 0u);
    EXPECT_GT(expected[MODEL_L1D_TLB_REFILL], 0u);
    // A stream with stores reached the write-backs of both levels' paths.
    if (expected[MODEL_STORES] > 0) {
        EXPECT_GT(expected[MODEL_L1D_WRITEBACK], 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ModelCacheReference, testing::ValuesIn(stream_names()), name_of);

}  // namespace
