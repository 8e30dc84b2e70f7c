// Files read and written whole.
#include "tool_files.h"

#include <fstream>
#include <sstream>

std::string tool_read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool tool_write_text_file(const std::string &path, const std::string &content, std::string &error)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string tool_trimmed(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t\n");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\n");
    return text.substr(begin, end - begin + 1);
}
