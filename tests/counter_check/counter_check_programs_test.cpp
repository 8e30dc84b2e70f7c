// The check's table of programs against the programs themselves: it names
// every program of the build, in the suite's order, and each program opens
// the recipes the table gives it, in that order. Each program runs on the
// stand-in with its log, its first open after those groups refused so that
// a matrix program ends there instead of running on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "check_verdicts.h"
#include "stand_in_support.h"

namespace {

std::vector<std::string> build_programs()
{
    std::vector<std::string> names;
    std::ifstream list(SUITE_PROGRAM_LIST);
    std::string line;
    while (std::getline(list, line)) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

TEST(CounterCheckPrograms, NameEveryProgramOfTheBuildInItsOrder)
{
    std::vector<std::string> table;
    for (const CheckProgram &program : check_programs()) table.push_back(program.name);
    EXPECT_EQ(table, build_programs());
}

class CounterCheckProgram : public testing::TestWithParam<CheckProgram> {};

// Runs the program's binary with the stand-in preloaded, the open numbered
// refused_open refused; its exit status.
int run_program(const std::string &name, const std::string &log, int refused_open)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::string refuse = "#" + std::to_string(refused_open) + "=ENOENT";
        setenv("LD_PRELOAD", SUITE_STAND_IN, 1);
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        setenv("PERF_STAND_IN_REFUSE", refuse.c_str(), 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        std::string path = std::string(SUITE_PROGRAM_DIR) + "/" + name;
        execl(path.c_str(), name.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_P(CounterCheckProgram, OpensTheRecipesTheTableGivesIt)
{
    const CheckProgram &program = GetParam();
    const int events = static_cast<int>(program.recipes.size()) * PE_RECIPE_EVENTS;
    std::string log = temp_path("programs-log");
    int status = run_program(program.name, log, events + 1);
    std::vector<Request> opens = of_kind(take_log(log), "open");

    ASSERT_GE(opens.size(), static_cast<size_t>(events));
    for (int i = 0; i < events; i++) {
        const peRecipeEvent &event = program.recipes[i / PE_RECIPE_EVENTS]->events[i % PE_RECIPE_EVENTS];
        std::vector<unsigned> record = attr_bytes(opens[i]);
        ASSERT_EQ(record.size(), 112u);
        EXPECT_EQ(attr_u32(record, 0), event.type) << "open " << i + 1;
        EXPECT_EQ(attr_u32(record, 8), event.config) << "open " << i + 1;
    }
    // Past its groups a program either ends, or opens a group again: the
    // refused open is then the leader of one of its own recipes.
    if (opens.size() == static_cast<size_t>(events)) {
        EXPECT_EQ(status, 0);
        return;
    }
    ASSERT_EQ(opens.size(), static_cast<size_t>(events) + 1);
    EXPECT_EQ(status, 1);
    std::vector<unsigned> record = attr_bytes(opens[events]);
    bool own = false;
    for (const peRecipe *recipe : program.recipes)
        own = own || (attr_u32(record, 0) == recipe->events[0].type && attr_u32(record, 8) == recipe->events[0].config);
    EXPECT_TRUE(own) << "open " << events + 1 << " is no leader of " << program.name << "'s recipes";
}

// A row is named for its program in camel case ("FlipBranch"): a test
// name that holds a program's name belongs to that program's tests, which
// ctest -R <program> selects.
std::string program_row_name(const testing::TestParamInfo<CheckProgram> &info)
{
    std::string name;
    bool upper = true;
    for (const char *c = info.param.name; *c; c++) {
        if (*c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, CounterCheckProgram, testing::ValuesIn(check_programs()), program_row_name);

}  // namespace
