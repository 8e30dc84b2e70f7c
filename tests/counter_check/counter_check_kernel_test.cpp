// The pre-flight check against this machine's own kernel. Where the kernel
// refuses the recipes' leaders (no hardware counters here: ENOENT; qemu's
// user mode: ENOSYS), every group must be reported refused with the errno
// the kernel gives a direct open, and every counter program not ready.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/perf_event.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "check_verdicts.h"
#include "test_support.h"

int counter_check_main(int argc, char **argv);

namespace {

// The errno of a direct open of the event as a disabled user-mode leader,
// or 0 if the kernel grants it.
int leader_refusal(const peRecipeEvent &event)
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.type = event.type;
    attr.size = PERF_ATTR_SIZE_VER5;
    attr.config = event.config;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) return errno;
    close(static_cast<int>(fd));
    return 0;
}

TEST(CounterCheckKernel, RefusedLeadersMakeEveryCounterProgramUnready)
{
    for (const peRecipe *recipe : check_recipes())
        if (leader_refusal(recipe->events[0]) == 0)
            GTEST_SKIP() << "this kernel opens " << recipe->function << "'s leader: the board tests cover a kernel "
                         << "that counts";

    ChildRun run = run_in_child([] {
        char name[] = "counter_check", option[] = "--json";
        char *argv[] = {name, option, nullptr};
        exit(counter_check_main(2, argv));
    });
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    nlohmann::json check = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(check.is_discarded()) << run.out;

    const std::vector<const peRecipe *> &recipes = check_recipes();
    ASSERT_EQ(check["recipes"].size(), recipes.size());
    for (size_t r = 0; r < recipes.size(); r++) {
        const nlohmann::json &events = check["recipes"][r]["events"];
        int error = leader_refusal(recipes[r]->events[0]);
        EXPECT_EQ(events[0]["verdict"], "refused") << events[0].dump();
        EXPECT_EQ(events[0]["errno"], check_errno_name(error));
        EXPECT_FALSE(events[0]["meaning"].get<std::string>().empty());
        for (size_t i = 1; i < events.size(); i++) EXPECT_EQ(events[i]["verdict"], "not opened");
    }
    const std::vector<CheckProgram> &programs = check_programs();
    ASSERT_EQ(check["programs"].size(), programs.size());
    for (size_t p = 0; p < programs.size(); p++) {
        const nlohmann::json &program = check["programs"][p];
        std::string verdict = program["verdict"];
        if (programs[p].recipes.empty()) {
            EXPECT_EQ(verdict, std::string(programs[p].name) + ": opens no counters");
            continue;
        }
        EXPECT_FALSE(program["ready"]);
        const peRecipe *first = programs[p].recipes[0];
        std::string expected = std::string(programs[p].name) + ": its " + first->title +
                               " group will be refused: " + first->events[0].name + " (" +
                               check_selector_text(first->events[0]) +
                               "): " + check_errno_name(leader_refusal(first->events[0]));
        EXPECT_EQ(verdict.rfind(expected, 0), 0u) << verdict << "\nexpected to start: " << expected;
    }
}

}  // namespace
