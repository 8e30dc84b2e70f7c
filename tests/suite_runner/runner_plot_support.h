// A helper of the plot tests: a gnuplot that keeps the scripts it is given,
// so that a test can read what a PNG was drawn from.
#ifndef RUNNER_PLOT_SUPPORT_H
#define RUNNER_PLOT_SUPPORT_H

#include <string>

// Writes bin_dir/gnuplot, a shell script that appends its standard input to
// script_path and hands it on to the real gnuplot, the first on PATH now;
// false with why when there is none. Put bin_dir first on PATH to use it.
bool make_recording_gnuplot(const std::string &bin_dir, const std::string &script_path, std::string &why);

#endif
