// The recipes' tables against the libraries' own declarations, and the
// advice the check gives for a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "check_verdicts.h"
#include "recipe_measures.h"
#include "test_support.h"

namespace {

// A recipe's table names its Measure function, which the check prints and
// a native recipe's failure messages carry.
TEST(CounterCheckRecipes, EachTableNamesItsOwnMeasure)
{
#define RECIPE_FUNCTION(table, measure, print) EXPECT_STREQ(table.function, #measure);
    PE_RECIPES(RECIPE_FUNCTION)
#undef RECIPE_FUNCTION
}

// The Measure functions that a library header declares: every
// "int <name>(void);" line whose name holds "Measure".
std::vector<std::string> declared_measures(const std::string &header)
{
    std::vector<std::string> names;
    std::string text = read_file(std::string(SUITE_COUNTERS_DIR) + "/" + header);
    EXPECT_FALSE(text.empty()) << header;
    for (size_t at = text.find("\nint "); at != std::string::npos; at = text.find("\nint ", at + 1)) {
        size_t start = at + 5, open = text.find('(', start);
        std::string name = text.substr(start, open - start);
        if (name.find("Measure") != std::string::npos && text.compare(open, 8, "(void);\n") == 0) names.push_back(name);
    }
    return names;
}

// A recipe whose functions a library declares but whose row the list
// lacks would be missing from the check, and from every test that goes
// through the list.
TEST(CounterCheckRecipes, ListEveryMeasureTheLibrariesDeclare)
{
    std::vector<std::string> declared = declared_measures("pe_assist.h");
    for (const std::string &name : declared_measures("pe_cortex_a72.h")) declared.push_back(name);
    std::vector<std::string> listed;
    for (const RecipeMeasure &m : recipe_measures) listed.push_back(m.recipe->function);
    std::sort(declared.begin(), declared.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, declared);
}

TEST(RefusalAdvice, PermissionNamesTheParanoidLevelAndItsFix)
{
    MachineInfo machine;
    machine.paranoid_known = true;
    machine.paranoid = 3;
    machine.privileged = false;
    Refusal advice = check_refusal_advice(EACCES, machine);
    EXPECT_EQ(advice.meaning, "perf_event_paranoid is 3, which lets only privileged users count");
    EXPECT_EQ(advice.fix,
              "sudo sysctl -w kernel.perf_event_paranoid=2 (user mode of one's own processes), or run as root");
    // At a level that allows the suite, the refusal comes from elsewhere.
    machine.paranoid = 2;
    EXPECT_EQ(check_refusal_advice(EACCES, machine).meaning, "this user may not open the event");
}

}  // namespace
