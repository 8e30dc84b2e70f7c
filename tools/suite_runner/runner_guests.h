// The emulated board's processors, as board/board.sh's --cpu names
// them, and the board each program runs on: the first of the runner's list
// whose pre-flight check does not find the program's groups refused there.
#ifndef RUNNER_GUESTS_H
#define RUNNER_GUESTS_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct BoardProcessor {
    const char *name;   // board.sh's --cpu: "cortex-a72"
    const char *title;  // "Cortex-A72", for a person
    const char *words;  // what a board with it is, for the metadata and the progress
};

// The processor the runner's board has unless --board-cpu names others:
// the suite's own, as scripts/run.sh runs it.
extern const char runner_default_board_processor[];

// The processor of that name, or null.
const BoardProcessor *runner_find_board_processor(const std::string &name);

// Reads a list of processors, "cortex-a72,cortex-a15", into names, each
// known and named once; false with why.
bool runner_read_board_processors(const char *value, std::vector<std::string> &names, std::string &why);

// Why the check's JSON finds a program's groups refused where it ran, in
// the check's words: "branches (0:0x4) refused: No such file or directory
// (ENOENT)"; "" when the check refused none of its groups or did not
// check it.
std::string runner_refused_because(const nlohmann::ordered_json &preflight, const std::string &program);

// The functions of the recipes the check's JSON says a program opens
// ("a72MeasureDataAccessEvents"), in the order it opens them; empty where
// the JSON does not tell the program.
std::vector<std::string> runner_checked_recipes(const nlohmann::ordered_json &preflight, const std::string &program);

// Whether the check's JSON found the selector refused in any of its groups.
bool runner_check_refused(const nlohmann::ordered_json &preflight, unsigned type, unsigned config);

// The kernel a board booted, as board/board.sh's kernel.txt names it from
// the manifest of its cache; each "" where it is not known.
struct BoardKernel {
    std::string package;  // Debian's package of the kernel: "linux-image-6.1.0-61-arm64"
    std::string version;  // the package's version: "6.1.197-1"
    std::string sha256;   // the kernel file's SHA-256, 64 hexadecimal digits
};

// Reads kernel.txt, a line "KEY VALUE" each: file, package, version and
// sha256, each once (a key of another name is passed over). False with why,
// and the kernel left unknown, when it is empty, has a line of another
// shape, or lacks one of the three or gives one that cannot be right.
bool runner_read_board_kernel(const std::string &text, BoardKernel &kernel, std::string &why);

// What a board boots, in words for the runner's progress: "the Cortex-A72
// board boots Debian's linux-image-6.1.0-61-arm64 6.1.197-1, its kernel
// file's SHA-256 8154...", or, the kernel unknown, why.
std::string runner_board_kernel_words(const std::string &board_cpu, const BoardKernel &kernel, const std::string &why);

#endif
