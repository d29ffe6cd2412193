#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace hp::platform {

// Plain POSIX calls rather than a file stream: a stream sets up the C++ locale machinery,
// which the program uses nowhere else.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO cannot hang; only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uintmax_t>(st.st_size) <= maxBytes) {
        std::string content(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        bool failed = false;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;  // an error, or the file shrank under us
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (!failed) bytes = std::move(content);
    }
    ::close(fd);
    return bytes;
}

}  // namespace hp::platform
