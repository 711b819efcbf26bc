/*
 * Carries out the installer's path, file and process operations on the running system. The file
 * operations hand back an empty optional on success and otherwise an error whose text names the
 * path concerned. Moving and copying refuse a target that exists, while writing a file replaces it
 * and creates the parent folders first. A copy that fails midway leaves what it has already made,
 * so clearing that up falls to the caller.
 */
#include "app/install/LinuxInstallPlatform.h"

#include "app/install/BundleLayout.h"
#include "app/install/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <utility>

namespace berthline {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path) {
    return fs::path(path.toStdString());
}

QString describe(const std::error_code& ec) {
    return QString::fromStdString(ec.message());
}

InstallError failure(const QString& what, const std::error_code& ec) {
    // Yields one sentence, for example "Could not remove “/x”: Permission denied."
    return InstallError{what + QStringLiteral(": ") + describe(ec) + QLatin1Char('.')};
}

QString quoted(const QString& path) {
    return QStringLiteral("\u201C%1\u201D").arg(path);
}

// Copies one tree. Folders are made writable for as long as they are being
// filled and get their own permissions at the end, so that a read-only
// bundle (unpacked from read-only media, say) copies like any other.
// Symbolic links are copied as links; sockets, pipes and devices are refused.
std::error_code copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Looks at the entry itself rather than what a link points to; otherwise links would be copied
    // as their targets and a link to a parent folder could recurse without end.
    fs::file_status status = fs::symlink_status(from, ec);
    if (ec) {
        return ec;
    }
    switch (status.type()) {
    case fs::file_type::symlink:
        fs::copy_symlink(from, to, ec);
        return ec;
    case fs::file_type::regular:
        fs::copy_file(from, to, fs::copy_options::none, ec);
        return ec;
    case fs::file_type::directory:
        break;
    default:
        return std::make_error_code(std::errc::not_supported);
    }
    // create_directory() returns false with no error when the folder is already there. That is
    // turned into file_exists, so a tree is never merged into an existing folder.
    if (!fs::create_directory(to, ec)) {
        return ec ? ec : std::make_error_code(std::errc::file_exists);
    }
    // A source folder of mode 0555 would otherwise give a copy that cannot be filled: here it
    // becomes 0700, receives its children, and goes back to 0555 below.
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) {
        return ec;
    }
    // A failed increment sets ec and ends the loop, so ec is checked again afterwards to tell an
    // unreadable folder from a finished one.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (std::error_code inner = copyTree(it->path(), to / it->path().filename())) {
            return inner;
        }
    }
    if (ec) {
        return ec;
    }
    // Uses the mode read from the source at the start, and must follow the loop because it may
    // take away write permission.
    fs::permissions(to, status.permissions(), fs::perm_options::replace, ec);
    return ec;
}

} // namespace

LinuxInstallPlatform::LinuxInstallPlatform(QString shell)
    : _shell(std::move(shell)) {}

QString LinuxInstallPlatform::runningBundlePath() {
    // applicationDirPath comes from /proc/self/exe, so links are resolved and
    // a program run from a build tree finds no marker next to it.
    QString folder = QCoreApplication::applicationDirPath();
    return isVerifiedBundle(folder) ? folder : QString();
}

QString LinuxInstallPlatform::homeDirectory() {
    return QDir::homePath();
}

QString LinuxInstallPlatform::applicationsMenuFolder() {
    return desktopEntryFolder(homeDirectory(), qEnvironmentVariable("XDG_DATA_HOME"));
}

qint64 LinuxInstallPlatform::processId() {
    return QCoreApplication::applicationPid();
}

QString LinuxInstallPlatform::newUuid() {
    // 36 characters: the hyphens stay, the braces go, and the hex digits are upper case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool LinuxInstallPlatform::exists(const QString& path) {
    std::error_code ec;
    // A dangling link is still something in the way.
    return fs::exists(fs::symlink_status(toPath(path), ec));
}

QString LinuxInstallPlatform::standardizedPath(const QString& path) {
    // Works on the text alone, without touching the disk: "/a/./b/../c" becomes "/a/c", even if b
    // is a link.
    return QDir::cleanPath(path);
}

QString LinuxInstallPlatform::canonicalPath(const QString& path) {
    QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a target still to be created
    // falls back to its cleaned text form.
    return canonical.isEmpty() ? standardizedPath(path) : canonical;
}

InstallFailure LinuxInstallPlatform::makeFolder(const QString& path) {
    std::error_code ec;
    // The return value is also false when the folder already exists, which counts as success here;
    // only ec tells a failure.
    fs::create_directories(toPath(path), ec);
    if (ec) {
        return failure(QStringLiteral("Could not create the folder %1").arg(quoted(path)), ec);
    }
    return std::nullopt;
}

// Works within one file system only: a rename across two fails with EXDEV, which is reported and
// not replaced by a copy.
InstallFailure LinuxInstallPlatform::moveItem(const QString& from, const QString& to) {
    QByteArray source = QFile::encodeName(from);
    QByteArray target = QFile::encodeName(to);
    // Never replace what is already at the target: a plain rename would
    // silently swap out a file or an empty folder.
    int rc =
        ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without no-replace renames.
        if (exists(to)) {
            // Makes the fallback report an occupied target just as renameat2() does with
            // RENAME_NOREPLACE.
            errno = EEXIST;
        } else {
            rc = ::rename(source.constData(), target.constData());
        }
    }
    if (rc != 0) {
        // errno is saved before the message is built, since the calls that build it may change
        // errno.
        std::error_code ec(errno, std::generic_category());
        return failure(QStringLiteral("Could not move %1 to %2").arg(quoted(from), quoted(to)), ec);
    }
    return std::nullopt;
}

InstallFailure LinuxInstallPlatform::copyItem(const QString& from, const QString& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(toPath(to), ec))) {
        ec = std::make_error_code(std::errc::file_exists);
    } else {
        // Looking up a missing target can leave a not-found error in ec; this assignment replaces
        // it with the copy's own result.
        ec = copyTree(toPath(from), toPath(to));
    }
    if (ec) {
        return failure(QStringLiteral("Could not copy %1 to %2").arg(quoted(from), quoted(to)), ec);
    }
    return std::nullopt;
}

InstallFailure LinuxInstallPlatform::removeItem(const QString& path) {
    std::error_code ec;
    // A path that is already gone is no error, and a symbolic link is removed without touching its
    // target.
    fs::remove_all(toPath(path), ec);
    if (ec) {
        return failure(QStringLiteral("Could not remove %1").arg(quoted(path)), ec);
    }
    return std::nullopt;
}

InstallFailure LinuxInstallPlatform::writeFile(const QString& path, const QByteArray& content) {
    if (InstallFailure made = makeFolder(QFileInfo(path).absolutePath())) {
        return made;
    }
    // The content goes to a temporary file that takes the target's name only in commit(). If
    // opening, writing or committing fails, an earlier file at the path keeps its content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        return InstallError{
            QStringLiteral("Could not write %1: %2.").arg(quoted(path), file.errorString())};
    }
    return std::nullopt;
}

int LinuxInstallPlatform::showAlert(const Alert& alert) {
    return showMessageBoxAlert(alert);
}

InstallFailure LinuxInstallPlatform::startDetached(const QString& program,
                                                   const QStringList& arguments,
                                                   const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    // Gives the new program an empty standard input, so it does not read from the terminal this
    // process was started in.
    process.setStandardInputFile(QProcess::nullDevice());
    // Success means only that the program was started; its later exit status is not seen here. It
    // keeps running after the local QProcess is destroyed.
    if (!process.startDetached()) {
        return InstallError{process.errorString()};
    }
    return std::nullopt;
}

} // namespace berthline
