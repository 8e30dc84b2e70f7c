// The counter library against this machine's own kernel, with software
// events that every Linux offers: page faults (type 1, config 2) and the
// task clock (type 1, config 1). The checks are relations between counts
// (inside the window against outside it, member against leader), never the
// exact numbers a particular kernel delivers.
#include "pe_assist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/perf_event.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Fresh pages touched inside the counting window, and before and after it.
// Each first write to an anonymous page is one user-mode page fault; the
// outside batches are four times the inside one, so a counter that counted
// outside the window could not stay below inside + outside.
const int kInsidePages = 256;
const int kOutsidePages = 1024;

// Empty when the kernel opens a user-mode software counter for this process;
// otherwise why not, with the errno's name (qemu's user mode answers
// ENOSYS, a strict perf_event_paranoid EACCES).
std::string software_events_unavailable()
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_SOFTWARE;
    attr.size = PERF_ATTR_SIZE_VER5;
    attr.config = PERF_COUNT_SW_PAGE_FAULTS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd >= 0) {
        close((int)fd);
        return "";
    }
    int error = errno;
    const char *name = strerrorname_np(error);
    return std::string("perf_event_open of a software event refused with ") + (name ? name : std::to_string(error)) +
           " (" + strerror(error) + ")";
}

// Writes one byte to each of a number of pages never touched before. Huge
// pages are turned off for the region so that every page faults on its own.
void touch_fresh_pages(int pages)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t length = page * (size_t)pages;
    void *region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED) << strerror(errno);
    madvise(region, length, MADV_NOHUGEPAGE);
    volatile char *bytes = static_cast<volatile char *>(region);
    for (int i = 0; i < pages; i++) bytes[(size_t)i * page] = 1;
    munmap(region, length);
}

// A fresh group: page faults as the leader and as the first member, then
// the task clock; each scenario starts from an emptied module.
void open_page_fault_group()
{
    peInitialize();
    ASSERT_EQ(peMakeGroup(3, 0, -1, 0), 1);
    ASSERT_EQ(peAddLeader(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS), 1);
    ASSERT_EQ(peAddEvent(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS), 1);
    ASSERT_EQ(peAddEvent(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK), 1);
}

TEST(PeAssistKernel, CountsOnlyInsideTheWindowAndMembersFollowTheLeader)
{
    std::string unavailable = software_events_unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    open_page_fault_group();

    // The member was opened enabled, but its leader is disabled: neither
    // counts before the window opens.
    touch_fresh_pages(kOutsidePages);
    EXPECT_EQ(peReadCount(0), 0);
    EXPECT_EQ(peReadCount(1), 0);

    ASSERT_EQ(peStartCounting(), 1);
    touch_fresh_pages(kInsidePages);
    ASSERT_EQ(peStopCounting(), 1);
    touch_fresh_pages(kOutsidePages);

    long long leader = peReadCount(0);
    long long member = peReadCount(1);
    EXPECT_GE(leader, kInsidePages / 2);
    EXPECT_LT(leader, kInsidePages + kOutsidePages);
    EXPECT_EQ(member, leader) << "the member counts exactly while its leader does";
    EXPECT_GT(peReadCount(2), 0) << "the task clock ran inside the window";
}

TEST(PeAssistKernel, ResetClearsOnlyTheLeader)
{
    std::string unavailable = software_events_unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    open_page_fault_group();

    ASSERT_EQ(peStartCounting(), 1);
    touch_fresh_pages(kInsidePages);
    ASSERT_EQ(peStopCounting(), 1);
    long long first = peReadCount(1);
    ASSERT_GE(first, kInsidePages / 2);

    ASSERT_EQ(peResetCounters(), 1);
    EXPECT_EQ(peReadCount(0), 0);
    EXPECT_EQ(peReadCount(1), first) << "the reset named the leader only";

    // A second window: the start resets the leader again, so the leader
    // holds the second window alone and the member both windows.
    ASSERT_EQ(peStartCounting(), 1);
    touch_fresh_pages(kInsidePages);
    ASSERT_EQ(peStopCounting(), 1);
    long long leader = peReadCount(0);
    long long member = peReadCount(1);
    EXPECT_GE(leader, kInsidePages / 2);
    EXPECT_EQ(member, first + leader);
}

}  // namespace
