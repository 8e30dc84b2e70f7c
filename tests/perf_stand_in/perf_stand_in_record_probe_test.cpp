// Tests of the stand-in's probe of attribute records: a record it cannot
// read is refused with EFAULT, as the kernel refuses it.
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

#include "stand_in_scenario.h"

namespace {

// Where an attribute record the stand-in cannot read lies, in or around two
// pages: the first readable and writable, the second unreadable.
struct UnreadableCase {
    const char *name;
    const void *(*place)(unsigned char *pages, size_t page);
};

// The first bytes of a 4:8 record whose size field says size, written at at.
const void *put_record(unsigned char *at, size_t copied, unsigned size)
{
    perf_event_attr attr = make_record(4, 8, true);
    attr.size = size;
    memcpy(at, &attr, copied);
    return at;
}

const UnreadableCase kUnreadableCases[] = {
    {"Null", [](unsigned char *, size_t) -> const void * { return nullptr; }},
    {"UnreadablePage", [](unsigned char *pages, size_t page) -> const void * { return pages + page; }},
    {"Unmapped",
     [](unsigned char *pages, size_t page) -> const void * {
         munmap(pages + page, page);
         return pages + page;
     }},
    // Its type and size can be read, the rest lies in the unreadable page.
    {"CrossesIntoTheUnreadablePage",
     [](unsigned char *pages, size_t page) { return put_record(pages + page - 8, 8, PERF_ATTR_SIZE_VER5); }},
    // The 112 bytes a counter library fills are readable, but the record's
    // size says it is longer.
    {"LongerThanItsReadableBytes",
     [](unsigned char *pages, size_t page) {
         return put_record(pages + page - PERF_ATTR_SIZE_VER5, PERF_ATTR_SIZE_VER5, PERF_ATTR_SIZE_VER5 + 8);
     }},
};

void PrintTo(const UnreadableCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInUnreadableRecord : public testing::TestWithParam<UnreadableCase> {};

// Each open counts toward the ordinals of PERF_STAND_IN_REFUSE, a refused
// one included: the second open here is the second of the process.
TEST_P(StandInUnreadableRecord, IsRefusedWithEfault)
{
    const UnreadableCase &c = GetParam();
    std::string log = temp_path("stand-in-log");
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        setenv("PERF_STAND_IN_REFUSE", "#2=ENOENT", 1);
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED || mprotect(static_cast<char *>(mapped) + page, page, PROT_NONE) != 0) {
            printf("no pages: %s\n", strerror(errno));
            return;
        }
        const void *attr = c.place(static_cast<unsigned char *>(mapped), page);
        std::string line = outcome(syscall(SYS_perf_event_open, attr, 0, -1, -1, 0UL));
        line += " " + outcome(open_leader(4, 8));
        line += " " + outcome(open_leader(4, 8));
        printf("%s\n", line.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "EFAULT ENOENT ok\n");
    EXPECT_EQ(run.err, "");
    // The log shows the refused open without its record.
    std::string logged = read_file(log);
    EXPECT_EQ(logged.substr(0, logged.find('\n') + 1),
              "open attr= pid=0 cpu=-1 group=-1 flags=0x0 result=-1 errno=EFAULT\n");
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInUnreadableRecord, testing::ValuesIn(kUnreadableCases), row_name<UnreadableCase>);

}  // namespace
