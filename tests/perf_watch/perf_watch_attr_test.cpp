// Tests of the watch's copy of the caller's attribute record: the copy
// that asks for the times, and the records passed on as they came.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "watch_scenario.h"

namespace {

// The watch opens with a copy that asks for both times; the caller's record
// is left as it was, and every other byte reaches the stand-in unchanged.
TEST(WatchOpen, AsksForTheTimesWithACopyOfTheCallersRecord)
{
    std::string log = temp_path("watch-log");
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        perf_event_attr attr = make_record(4, 0x11, true);
        perf_event_attr before = attr;
        printf("open %s\n", outcome(open_record(&attr, -1)).c_str());
        printf("record unchanged %d\n", memcmp(&attr, &before, sizeof attr) == 0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "open ok\nrecord unchanged 1\n");
    std::vector<Request> opens = of_kind(take_log(log), "open");
    ASSERT_EQ(opens.size(), 1u);
    std::vector<unsigned> bytes = attr_bytes(opens[0]);
    perf_event_attr expected = make_record(4, 0x11, true);
    expected.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    ASSERT_EQ(bytes.size(), 112u);
    for (size_t b = 0; b < bytes.size(); b++)
        EXPECT_EQ(bytes[b], reinterpret_cast<const unsigned char *>(&expected)[b]) << "byte " << b;
}

// Records the kernel cannot read, or whose size it refuses, are passed on
// as they came, so that the answer is the stand-in's own, EFAULT: nothing
// of ours may touch the bytes first.
TEST(WatchOpen, UnreadableRecordsGetTheStandInsAnswer)
{
    std::string log = temp_path("watch-log");
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        long page = sysconf(_SC_PAGESIZE);
        unsigned char *pages = static_cast<unsigned char *>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (pages == MAP_FAILED || mprotect(pages + page, page, PROT_NONE) != 0) return;
        printf("null %s\n", outcome(open_record(nullptr, -1)).c_str());
        printf("unmapped %s\n", outcome(open_record(reinterpret_cast<perf_event_attr *>(pages + page), -1)).c_str());
        // Type and size readable, the rest across the edge.
        perf_event_attr attr = make_record(4, 8, true);
        unsigned char *edge = pages + page - 8;
        memcpy(edge, &attr, 8);
        printf("across the edge %s\n", outcome(open_record(reinterpret_cast<perf_event_attr *>(edge), -1)).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "null EFAULT\nunmapped EFAULT\nacross the edge EFAULT\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(of_kind(take_log(log), "open").size(), 3u);
}

}  // namespace
