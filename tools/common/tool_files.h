// Files read and written whole as text, for the suite's tools.
#ifndef TOOL_FILES_H
#define TOOL_FILES_H

#include <string>

// A file's whole content; empty if it cannot be read.
std::string tool_read_text_file(const std::string &path);

// Writes content as the whole file; false with error naming the file.
bool tool_write_text_file(const std::string &path, const std::string &content, std::string &error);

// The text without the blanks, tabs and line breaks at either end.
std::string tool_trimmed(const std::string &text);

#endif
