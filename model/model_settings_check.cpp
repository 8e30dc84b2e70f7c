// SPDX-License-Identifier: GPL-2.0-or-later
//
// model_settings_check BYTES: whether the model can run with an L2 of
// BYTES (its other settings the Cortex-A72's), by the model's own rule,
// so that the runner and the board ask it before any board boots. Exit 0
// when it can; 2, saying why on the standard error, when it cannot.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "model.h"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: model_settings_check L2_BYTES\n");
        return 2;
    }
    const char *text = argv[1];
    char *end = nullptr;
    errno = 0;
    unsigned long long bytes = strtoull(text, &end, 10);
    // Digits only, and a size the model's unsigned settings hold.
    bool number = *text >= '0' && *text <= '9' && *end == '\0' && errno == 0;
    if (!number || bytes == 0 || bytes > 0xffffffffULL) {
        fprintf(stderr, "model_settings_check: not an L2 size in bytes from 1 to 4294967295: %s\n", text);
        return 2;
    }
    ModelSettings settings = model_default_settings();
    settings.l2_bytes = static_cast<unsigned>(bytes);
    if (const char *problem = model_settings_problem(settings)) {
        fprintf(stderr, "model_settings_check: the model cannot have an L2 of %s bytes: %s\n", text, problem);
        return 2;
    }
    return 0;
}
