/*
 * Appends a byte string to a file while holding an exclusive flock on it. Writes interrupted by a
 * signal are retried, and partial writes loop until every byte is written or a write fails.
 */
#include "platform/AppendFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace halvex::platform {

bool appendLocked(const std::string &path, std::string_view bytes, std::string *errorText)
{
    // The helper reads errno when it runs, so it is called right after the call that failed.
    auto fail = [&](const char *what) {
        if (errorText)
            *errorText = std::string(what) + " " + path + ": " + std::strerror(errno);
        return false;
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail("cannot open");
    bool ok = ::flock(fd, LOCK_EX) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero counts as a failure, which stops the loop from spinning.
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    if (!ok)
        fail("cannot write");
    ::close(fd); // also releases the lock
    return ok;
}

} // namespace halvex::platform
