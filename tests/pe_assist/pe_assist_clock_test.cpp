// The processor-time clock of the counter library: the printed line, and
// where get_clock_time measures from. This process never calls start_clock
// itself; every test that does runs in a child, so a child forked here
// starts with the clock's start value still 0.0.
#include "pe_assist.h"
#include "stand_in_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// The whole line print_clock_time writes for a number of seconds.
std::string clock_line(double seconds)
{
    char *text = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&text, &length);
    print_clock_time(stream, seconds);
    fclose(stream);
    std::string line(text, length);
    free(text);
    return line;
}

TEST(PeAssistClock, LineShowsSecondsInNineColumnsAndTheResolution)
{
    const struct {
        double seconds;
        const char *line;
    } cases[] = {
        {2.5, "Clock() time:     2.500 sec (0.000001 resolution)\n"},
        {12.3456, "Clock() time:    12.346 sec (0.000001 resolution)\n"},
        {0.0, "Clock() time:     0.000 sec (0.000001 resolution)\n"},
        // Wider than nine columns: the field grows, nothing is cut.
        {123456.0, "Clock() time: 123456.000 sec (0.000001 resolution)\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(clock_line(c.seconds), c.line) << c.seconds;
}

// The line follows the numeric locale in force and takes none itself: with
// a decimal-comma locale in the environment the comma shows only once the
// program has called setlocale.
struct LocaleCase {
    const char *name;
    bool take_locale;
};

const LocaleCase kLocaleCases[] = {
    {"EnvironmentLocaleTaken", true},
    {"EnvironmentLocaleNotTaken", false},
};

class PeAssistClockLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(PeAssistClockLocale, LineFollowsTheNumericLocaleInForce)
{
    const LocaleCase &c = GetParam();
    const char *locale = "de_DE.UTF-8";
    ChildRun run = run_with_stand_in({}, locale, [&] {
        if (c.take_locale) setlocale(LC_NUMERIC, "");
        print_clock_time(stdout, 2.5);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = "Clock() time:     2.500 sec (0.000001 resolution)\n";
    EXPECT_EQ(run.out, c.take_locale ? in_locale(line, locale) : line);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistClockLocale, testing::ValuesIn(kLocaleCases), row_name<LocaleCase>);

// Seconds of processor time as the library reads them, for bounds.
double cpu_seconds()
{
    return (double)clock() / 1000000.0;
}

// Spends processor time until the clock has moved on by some seconds, so
// that the readings around it differ; the amount is not measured.
void spend_cpu(double seconds)
{
    double until = cpu_seconds() + seconds;
    volatile unsigned sink = 0;
    while (cpu_seconds() < until) sink = sink + 1;
}

// Runs body in a child that prints doubles in hexadecimal, and reads them
// back exactly.
std::vector<double> child_readings(const std::function<void()> &body, size_t count)
{
    ChildRun run = run_in_child(body);
    std::vector<double> values;
    EXPECT_EQ(run.status, 0) << run.err;
    const char *p = run.out.c_str();
    char *end = nullptr;
    for (double v = strtod(p, &end); end != p; v = strtod(p, &end)) {
        values.push_back(v);
        p = end;
    }
    EXPECT_EQ(values.size(), count) << run.out;
    values.resize(count, 0.0);
    return values;
}

TEST(PeAssistClock, WithoutStartMeasuresFromTheProcessBeginning)
{
    std::vector<double> r = child_readings(
        [] {
            spend_cpu(0.02);
            double before = cpu_seconds();
            double reading = get_clock_time();
            double after = cpu_seconds();
            printf("%a %a %a\n", before, reading, after);
        },
        3);
    EXPECT_GT(r[0], 0.0);
    EXPECT_LE(r[0], r[1]);
    EXPECT_LE(r[1], r[2]);
}

TEST(PeAssistClock, TwoReadingsMeasureFromTheSameStart)
{
    std::vector<double> r = child_readings(
        [] {
            spend_cpu(0.02);
            double start_before = cpu_seconds();
            start_clock();
            double start_after = cpu_seconds();
            spend_cpu(0.02);
            double a = cpu_seconds();
            double first = get_clock_time();
            double b = cpu_seconds();
            spend_cpu(0.02);
            double c = cpu_seconds();
            double second = get_clock_time();
            double d = cpu_seconds();
            printf("%a %a %a %a %a %a %a %a\n", start_before, start_after, a, first, b, c, second, d);
        },
        8);
    double start_before = r[0], start_after = r[1];
    double a = r[2], first = r[3], b = r[4], c = r[5], second = r[6], d = r[7];
    EXPECT_GE(first, a - start_after);
    EXPECT_LE(first, b - start_before);
    EXPECT_GE(second, c - start_after) << "the first reading moved the start";
    EXPECT_LE(second, d - start_before);
    EXPECT_GE(second, first);
}

}  // namespace
