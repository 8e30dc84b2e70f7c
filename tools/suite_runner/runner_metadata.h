// The metadata of a session's results (results.json's "metadata"): the
// date and host, where the programs ran and on which processor, each
// board's machine and kernel, the model, the build and its commit, the
// pre-flight checks, and whether every job ran to its end.
#ifndef RUNNER_METADATA_H
#define RUNNER_METADATA_H

#include <nlohmann/json.hpp>

#include "runner_session.h"

nlohmann::ordered_json runner_session_metadata(const Session &session);

#endif
