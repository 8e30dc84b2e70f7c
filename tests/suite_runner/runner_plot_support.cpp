// A gnuplot that keeps its scripts.
#include "runner_plot_support.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Takes the first executable gnuplot on PATH, then writes a wrapper of the same name that tees its
// input into the script file before the real one reads it. Call it before bin_dir goes on PATH, or
// the wrapper could find and run itself.
bool make_recording_gnuplot(const std::string &bin_dir, const std::string &script_path, std::string &why)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "", real;
    for (size_t start = 0; start <= dirs.size() && real.empty();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/gnuplot";
        // An empty entry is skipped, as it would otherwise become /gnuplot at the root.
        if (end > start && access(candidate.c_str(), X_OK) == 0) real = candidate;
        start = end + 1;
    }
    if (real.empty()) {
        why = "no gnuplot on PATH";
        return false;
    }
    std::string fake = bin_dir + "/gnuplot";
    FILE *file = fopen(fake.c_str(), "w");
    if (!file) {
        why = "cannot write " + fake;
        return false;
    }
    fprintf(file, "#!/bin/sh\ntee -a '%s' | exec '%s'\n", script_path.c_str(), real.c_str());
    fclose(file);
    if (chmod(fake.c_str(), 0755) != 0) {
        why = "cannot make " + fake + " executable";
        return false;
    }
    return true;
}
