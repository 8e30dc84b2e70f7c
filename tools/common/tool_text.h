// Text the tools make of numbers and of data, whatever their size or their
// bytes: printf's formats into a string that holds all they print, and
// JSON text that is valid UTF-8 whatever bytes its strings hold.
#ifndef TOOL_TEXT_H
#define TOOL_TEXT_H

#include <nlohmann/json.hpp>
#include <string>

// What printf prints for the format, whole however long: a double in %f
// takes up to 309 digits before its point.
__attribute__((format(printf, 1, 2))) std::string tool_formatted(const char *format, ...);

// The JSON's text as dump(indent) makes it, but with every byte that is not
// part of a UTF-8 character replaced by U+FFFD, where dump would throw (a
// folder's name, a program's argument, a processor's name may hold any
// bytes); replaced says whether any was.
std::string tool_json_text(const nlohmann::ordered_json &json, int indent, bool &replaced);

// The words that begin the check's virtualisation line on QEMU's virt
// board, which the runner reads back from the check's JSON.
inline constexpr char tool_virt_board_words[] = "QEMU's virt board";

#endif
