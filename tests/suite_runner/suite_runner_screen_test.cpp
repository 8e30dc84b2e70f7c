// The screen's summary: a heading per program naming where it ran, a line
// per figure, the spread only with repeats, a figure without a value
// named with what it is, and a program's sections named by what tells
// them apart; the whole table kept apart, a row per figure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner_screen.h"

namespace {

const char here[] = "the stand-in (Linux 6.12.48 x86_64)";

FigureSummary figure(const std::string &program, const std::string &section, const std::string &label, FigureKind kind,
                     const std::string &median, const std::string &min, const std::string &max, int repeats, int runs,
                     Provenance provenance = PROVENANCE_WHOLE, double share = -1)
{
    FigureSummary s{};
    s.program = program;
    s.place = here;
    s.section = section;
    s.label = label;
    s.unit = kind == FIGURE_TIME ? "s" : "count";
    s.kind = kind;
    s.repeats = repeats;
    s.runs = runs;
    s.provenance = provenance;
    s.share = share;
    s.median_text = median;
    s.min_text = min;
    s.max_text = max;
    if (median.empty()) s.reason = "its PMU lacks it";
    return s;
}

TEST(Screen, ALinePerFigureThoseWithoutAValueSayingWhatTheyAre)
{
    std::vector<FigureSummary> summary = {
        figure("link_hop", "", "Number of list elements", FIGURE_SETTING, "32", "32", "32", 1, 1),
        figure("link_hop", "", "Instructions", FIGURE_COUNT, "838860890", "838860890", "838860890", 1, 1),
        figure("link_hop", "", "L1 D-cache reads", FIGURE_COUNT, "", "", "", 0, 1, PROVENANCE_NOT_IMPLEMENTED),
        figure("link_hop", "", "L2 cache reads", FIGURE_COUNT, "", "", "", 0, 1, PROVENANCE_NOT_IMPLEMENTED),
        figure("link_hop", "", "CPU cycles", FIGURE_COUNT, "900", "900", "900", 1, 1, PROVENANCE_SHARED, 0.499),
    };
    EXPECT_EQ(runner_summary_screen(summary, 1, "", "R/summary.txt"),
              "Summary over 1 repeat; every figure, with what it is, in R/summary.txt\n"
              "link_hop on the stand-in (Linux 6.12.48 x86_64)\n"
              "                      32  count  Number of list elements\n"
              "               838860890  count  Instructions\n"
              "  <not implemented here>  count  L1 D-cache reads\n"
              "  <not implemented here>  count  L2 cache reads\n"
              "                     900  count  CPU cycles               shared: ran 49.90% at least\n");
}

// With repeats: the median, and the lowest to the highest of the
// measurements with how many there were; alike, only how many; none for
// the program's settings.
TEST(Screen, TheSpreadOnlyWhereThereAreRepeats)
{
    std::vector<FigureSummary> summary = {
        figure("link_hop", "", "Number of list elements", FIGURE_SETTING, "32", "32", "32", 3, 3),
        figure("link_hop", "", "Clock() time", FIGURE_TIME, "0.840", "0.830", "0.851", 3, 3),
        figure("link_hop", "", "Instructions", FIGURE_COUNT, "838860890", "838860890", "838860890", 2, 3),
    };
    EXPECT_EQ(runner_summary_screen(summary, 3, "", "S"),
              "Summary over 3 repeats, medians; every figure, with what it is, in S\n"
              "link_hop on the stand-in (Linux 6.12.48 x86_64)\n"
              "         32  count  Number of list elements\n"
              "      0.840  s      Clock() time             (0.830 to 0.851, 3 repeats)\n"
              "  838860890  count  Instructions             (2 of 3 repeats)\n");
}

TEST(Screen, AProgramsSectionsNamedByWhatTellsThemApart)
{
    const std::vector<std::string> memory = {"Matrix Mult: Data access events / Cortex-A72 native events",
                                             "Matrix Mult: TLB events / Cortex-A72 native events",
                                             "Interchange: Data access events / Cortex-A72 native events"};
    const struct {
        std::vector<std::string> sections;
        std::string section, shown;
    } cases[] = {
        {memory, memory[1], "Matrix Mult: TLB events"},
        {{"A / x / B", "A / y / B"}, "A / y / B", "y"},
        // A program's only section says nothing its output did not.
        {{"Mispredicts: Instruction events / Cortex-A72 native events / Randomized one and zero"},
         "Mispredicts: Instruction events / Cortex-A72 native events / Randomized one and zero",
         ""},
        // A section with a part more than the others shows it.
        {{"A", "A / B"}, "A / B", "B"},
        {{"", "A"}, "A", "A"},
    };
    for (const auto &c : cases) EXPECT_EQ(runner_screen_section(c.sections, c.section), c.shown) << c.section;
}

// Each program and section its own heading with where it ran, in the
// summary's order, and the whole table with every figure, where it ran,
// and the notes of those without a value.
TEST(Screen, EachSectionItsHeadingAndTheWholeTableKeepsEveryFigure)
{
    std::vector<FigureSummary> summary = {
        figure("grid_generic", "Matrix Mult: Data access events", "Instructions", FIGURE_COUNT, "5", "5", "5", 1, 1),
        figure("grid_generic",
               "Matrix Mult: Instruction events",
               "Branches",
               FIGURE_COUNT,
               "",
               "",
               "",
               0,
               1,
               PROVENANCE_NOT_IMPLEMENTED),
        figure("link_hop", "", "Instructions", FIGURE_COUNT, "7", "7", "7", 1, 1),
    };
    summary[0].place = summary[1].place = "the Cortex-A15 board (Debian's linux-image-6.1.0-61-armmp-lpae 6.1.197-1)";
    summary[2].place = "the Cortex-A72 board (Debian's linux-image-6.1.0-61-arm64 6.1.197-1)";
    EXPECT_EQ(runner_summary_screen(summary, 1, "", "T"),
              "Summary over 1 repeat; every figure, with what it is, in T\n"
              "grid_generic on the Cortex-A15 board (Debian's linux-image-6.1.0-61-armmp-lpae 6.1.197-1): Matrix "
              "Mult: Data access events\n"
              "  5  count  Instructions\n"
              "grid_generic on the Cortex-A15 board (Debian's linux-image-6.1.0-61-armmp-lpae 6.1.197-1): Matrix "
              "Mult: Instruction events\n"
              "  <not implemented here>  count  Branches\n"
              "link_hop on the Cortex-A72 board (Debian's linux-image-6.1.0-61-arm64 6.1.197-1)\n"
              "  7  count  Instructions\n");
    std::string table = runner_summary_table(summary, 1, " (pooled)");
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "Summary over 1 repeat (pooled): median, min and max of the measurements alone (counted whole or while "
              "shared), their sample standard deviation (sd) and its part of their mean (CV); repeats: those they "
              "rest on; a shared count's scaled estimate is count x enabled / running, not a measurement");
    // One row a figure, CSV as results.csv writes it, a place with a comma
    // quoted.
    EXPECT_NE(table.find("\nprogram,arguments,place,section,figure,median,min,max,sd,CV,unit,repeats,what it is\n"
                         "grid_generic,,the Cortex-A15 board (Debian's linux-image-6.1.0-61-armmp-lpae 6.1.197-1),"
                         "Matrix Mult: Data access events,Instructions,5,5,5,,,count,1,counted whole\n"
                         "grid_generic,,the Cortex-A15 board (Debian's linux-image-6.1.0-61-armmp-lpae 6.1.197-1),"
                         "Matrix Mult: Instruction events,Branches,,,,,,count,0 of 1,not implemented here [1]\n"
                         "link_hop,,the Cortex-A72 board (Debian's linux-image-6.1.0-61-arm64 6.1.197-1),,"
                         "Instructions,7,7,7,,,count,1,counted whole\n"),
              std::string::npos)
        << table;
    summary[2].place = "the stand-in (Linux 6.12.48, x86_64)";
    EXPECT_NE(runner_summary_table(summary, 1, "").find("\nlink_hop,,\"the stand-in (Linux 6.12.48, x86_64)\",,"),
              std::string::npos);
    EXPECT_NE(table.find("\n[1] not implemented here: its PMU lacks it\n"), std::string::npos) << table;
}

}  // namespace
