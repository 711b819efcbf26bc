#include "app/install/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace berthline {

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, Links links) {
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const QByteArray name = QFile::encodeName(path);
    // Something else at the path is not opened at all: even a non-blocking
    // open of a FIFO would wake a writer waiting on it. The check on the
    // descriptor below still catches a file swapped in after this one.
    struct stat before {};
    const int looked = links == Links::Refuse ? ::lstat(name.constData(), &before)
                                              : ::stat(name.constData(), &before);
    if (looked != 0 || !S_ISREG(before.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<QByteArray> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit) {
        QByteArray bytes;
        bytes.resize(limit + 1);
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n =
                ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += n;
        }
        // A file that grew past the limit since the fstat is refused too.
        if (got <= limit) {
            bytes.truncate(got);
            content = std::move(bytes);
        }
    }
    ::close(fd);
    return content;
}

} // namespace berthline
