// Files read and written whole.
#include "tool_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Writes all of content to fd, through interruptions and short writes.
bool files_write_all(int fd, const std::string &content)
{
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string tool_read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string tool_read_stream(FILE *file)
{
    std::string text;
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

bool tool_write_text_file(const std::string &path, const std::string &content, std::string &error)
{
    // A temporary name in the same folder, made exclusively so that two
    // writers never share one, with the mode a file made in place would
    // have; renamed over the file only once it is whole on the disk.
    static unsigned serial;
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        temporary = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    bool written = files_write_all(fd, content) && fsync(fd) == 0;
    int write_error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + strerror(write_error);
    }
    return written;
}

std::string tool_trimmed(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t\n");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\n");
    return text.substr(begin, end - begin + 1);
}

bool tool_folder_names(const std::string &folder, std::vector<std::string> &names)
{
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) return false;
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return true;
}
