// Files read and written whole as text, for the suite's tools.
#ifndef TOOL_FILES_H
#define TOOL_FILES_H

#include <cstdio>
#include <string>
#include <vector>

// A file's whole content; empty if it cannot be read.
std::string tool_read_text_file(const std::string &path);

// What is left to read of a stream from its start: rewound, then read to
// its end; empty if it cannot be read.
std::string tool_read_stream(FILE *file);

// Writes content as the whole file: into a temporary file beside it, which
// is renamed over it once whole, so that the file is either what it was or
// all of content, never a part. False with error naming the file and the
// system's reason ("cannot write PATH: No space left on device").
bool tool_write_text_file(const std::string &path, const std::string &content, std::string &error);

// The names in a folder, sorted; false if it cannot be opened. Listed by
// the standard library: the 32-bit C library's readdir fails with EOVERFLOW
// on file systems whose entries have 64-bit offsets (ext4's).
bool tool_folder_names(const std::string &folder, std::vector<std::string> &names);

// The text without the blanks, tabs and line breaks at either end.
std::string tool_trimmed(const std::string &text);

#endif
