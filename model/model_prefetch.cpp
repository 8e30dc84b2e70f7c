/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The stride detector of model_prefetch.h. The table is small (a few
 * streams), so a stream is found by a search of it; its least recently
 * used stream is the one with the oldest time. Lines are numbered by
 * address / line size, so a stride is a signed number of lines.
 */
#include "model_prefetch.h"

#include <cstddef>
#include <vector>

namespace {

/* The page of an empty stream: no line's page is it. */
constexpr uint64_t no_page = ~uint64_t(0);

struct Stream {
    uint64_t page = no_page;
    uint64_t last = 0;      // the line of its last demand
    int64_t stride = 0;     // lines; 0 until a second miss sets it
    unsigned seen = 0;      // misses at the stride, the first included, up to the training misses
    uint64_t asked_l1 = 0;  // the furthest line it asked into the L1D, the last one when none
    uint64_t asked_l2 = 0;  // into the L2
    uint64_t last_use = 0;
};

std::vector<Stream> streams;
std::vector<uint64_t> lines;
unsigned training, distance, l2_distance;
int64_t reach;
unsigned line_shift, page_lines_shift;
uint64_t clock;

unsigned log2_of(unsigned power)
{
    unsigned shift = 0;
    while ((1u << shift) < power) shift++;
    return shift;
}

/* The stream of the page, or null. */
Stream *stream_of(uint64_t page)
{
    for (Stream &stream : streams)
        if (stream.page == page) return &stream;
    return nullptr;
}

Stream &least_recent()
{
    Stream *oldest = &streams[0];
    for (Stream &stream : streams)
        if (stream.last_use < oldest->last_use) oldest = &stream;
    return *oldest;
}

/* Starts the stream again from the line, with no stride. */
void restart(Stream &stream, uint64_t line)
{
    stream.last = line;
    stream.stride = 0;
    stream.seen = 1;
    stream.asked_l1 = stream.asked_l2 = line;
}

/*
 * Adds to lines the lines first to last strides on from the stream's last
 * line that lie in its page and past *asked (in the stride's direction),
 * and moves *asked to the furthest of them.
 */
unsigned ask(const Stream &stream, unsigned first, unsigned last, uint64_t *asked, uint64_t *out)
{
    unsigned count = 0;
    for (unsigned step = first; step <= last; step++) {
        uint64_t line = stream.last + uint64_t(stream.stride * int64_t(step));
        if (line >> page_lines_shift != stream.page) break;
        if (int64_t(line - *asked) * stream.stride <= 0) continue;
        out[count++] = line << line_shift;
        *asked = line;
    }
    return count;
}

}  // namespace

void model_prefetch_setup(unsigned stream_count, unsigned training_misses, unsigned l1_distance,
                          unsigned further_distance, unsigned reach_lines, unsigned line_bytes, unsigned page_bytes)
{
    streams.assign(stream_count, Stream{});
    lines.assign(size_t(l1_distance) + further_distance, 0);
    training = training_misses;
    distance = l1_distance;
    l2_distance = further_distance;
    reach = reach_lines;
    line_shift = log2_of(line_bytes);
    page_lines_shift = log2_of(page_bytes) - line_shift;
    clock = 0;
}

ModelPrefetchRequest model_prefetch_load(uint64_t address, bool hit)
{
    ModelPrefetchRequest request = {lines.data(), 0, 0};
    uint64_t line = address >> line_shift;
    uint64_t page = line >> page_lines_shift;
    Stream *stream = stream_of(page);
    if (stream == nullptr) {
        if (hit) return request;
        stream = &least_recent();
        stream->page = page;
        stream->last_use = ++clock;
        restart(*stream, line);
        return request;
    }
    int64_t step = int64_t(line - stream->last);
    bool trained = stream->seen >= training;
    if (step == 0 || (hit && !(trained && step == stream->stride))) return request;
    stream->last_use = ++clock;
    if (step == stream->stride) {
        if (!trained) stream->seen++;
    } else if (step >= -reach && step <= reach) {
        stream->stride = step;
        stream->seen = 2;
        stream->asked_l1 = stream->asked_l2 = line;
    } else {
        restart(*stream, line);
        return request;
    }
    stream->last = line;
    if (stream->seen < training) return request;
    request.l1_count = ask(*stream, 1, distance, &stream->asked_l1, lines.data());
    request.l2_count =
        ask(*stream, distance + 1, distance + l2_distance, &stream->asked_l2, lines.data() + request.l1_count);
    return request;
}
