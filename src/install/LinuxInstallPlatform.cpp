/*
 * Carries out the install's file and process operations on Linux, turning each system error into a
 * sentence for the user. A bundle copy runs from copyBundle, which checks the source, through
 * copyBundleFiles on a worker thread to copyListedFile, which checks each file again once it is
 * open. Moves and copies refuse a target that already exists, while writeFile replaces its file in
 * one step. Programs are started through spawnChild, with a detached thread left to collect each
 * one's exit status.
 */
#include "install/LinuxInstallPlatform.h"

#include "desktop/DesktopEntry.h"
#include "install/BundleLayout.h"
#include "scanning/ChildSpawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Handed to spawnChild as it is, so a started program gets this process's environment.
extern char** environ;

namespace berthline {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path) {
    return fs::path(path.toStdString());
}

QString describe(const std::error_code& ec) {
    return QString::fromStdString(ec.message());
}

// Gives, for example, "Could not create the folder “/x”: Permission denied." The caller passes
// `what` without a closing full stop.
InstallError failure(const QString& what, const std::error_code& ec) {
    return InstallError{what + QStringLiteral(": ") + describe(ec) + QLatin1Char('.')};
}

QString quoted(const QString& path) {
    return QStringLiteral("\u201C%1\u201D").arg(path);
}

// Copies one listed file: at most `size` bytes, and only while the source
// is still the plain file of that size the check saw. Returns what went
// wrong, or nothing.
QString copyListedFile(const QString& from, const QString& to, qint64 size) {
    // O_NONBLOCK: a FIFO swapped in for a listed file fails the check below
    // instead of holding the open until a writer comes.
    const int in =
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // A link in place of the file also ends here, because O_NOFOLLOW makes the open fail.
    if (in < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // Asked of the open descriptor, not the path, so the file checked is the very one read below,
    // even if the name is given to another file meanwhile.
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size) {
        ::close(in);
        return QStringLiteral("the file changed while it was being copied");
    }
    // O_EXCL insists on a new file, and 0600 keeps it to its owner until the content is complete
    // and the real permissions are set.
    const int out = ::open(QFile::encodeName(to).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        // The text is taken before close, which may change errno.
        QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        return why;
    }
    QString why;
    std::vector<char> buffer(1 << 16);
    // A file of 70000 bytes is read as 65536 and then at most 4464. An empty file skips the loop
    // and goes straight to the end-of-file check.
    for (qint64 left = size; left > 0 && why.isEmpty();) {
        const ssize_t got =
            ::read(in, buffer.data(), static_cast<size_t>(std::min<qint64>(left, buffer.size())));
        // End of file while bytes are still expected means the source has shrunk since the check.
        if (got <= 0) {
            why = got == 0 ? QStringLiteral("the file changed while it was being copied")
                           : QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        // write may take fewer bytes than it was given, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                why = QString::fromLocal8Bit(std::strerror(errno));
                // Leaves only the inner loop; the text in `why` is what ends the outer one.
                break;
            }
            done += put;
        }
        left -= got;
    }
    // All the expected bytes are read, so the next read must report end of file. Getting one more
    // byte means the source has grown.
    char extra = 0;
    if (why.isEmpty() && ::read(in, &extra, 1) != 0) {
        why = QStringLiteral("the file changed while it was being copied");
    }
    // Set last and through the descriptor, where the umask has no say. The mask drops the
    // file-type bits: 0100755 becomes 0755, so the executable stays executable.
    if (why.isEmpty() && ::fchmod(out, info.st_mode & 07777) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    // Some file systems report a failed write only at close, so its result counts too, but it
    // never replaces an earlier reason.
    if (::close(out) != 0 && why.isEmpty()) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(in);
    return why;
}

// The bundle's files and its manifest into a new folder, which gets the
// source folder's permissions once it is filled.
QString copyBundleFiles(const QString& from, const QString& to, std::vector<BundleFile> files) {
    struct stat folder {};
    if (::lstat(QFile::encodeName(from).constData(), &folder) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // mkdir fails when anything is already there, so the copy never mixes with a folder that
    // appeared after copyBundle looked.
    if (::mkdir(QFile::encodeName(to).constData(), 0700) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // bundleContents leaves the manifest out of its list, so it is added here, at the end. A copy
    // cut short before that point has no manifest and does not pass as a bundle.
    QFileInfo manifest(from + QLatin1Char('/') + QLatin1String(bundle::manifestName));
    files.push_back({manifest.fileName(), manifest.size()});
    for (const BundleFile& file : files) {
        QString why = copyListedFile(from + QLatin1Char('/') + file.name,
                                     to + QLatin1Char('/') + file.name, file.size);
        if (!why.isEmpty()) {
            return file.name + QStringLiteral(": ") + why;
        }
    }
    // Only now, because a source folder without write permission, such as 0555, would otherwise
    // keep an ordinary user from creating the files in it.
    if (::chmod(QFile::encodeName(to).constData(), folder.st_mode & 07777) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

// Runs `work` on a worker thread while the event loop keeps turning, so a
// slow disk never leaves the desktop with an unresponsive program.
void runOffTheMainThread(const std::function<void()>& work) {
    // Off the main thread, or without an application, there is no event loop to keep turning, so
    // the work simply runs here.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    // Connected before the start so that a very short job cannot finish unheard. The quit is
    // queued to this thread and takes effect once exec runs.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Clicks and key presses wait until the work is done, so the user cannot set off another
    // action in the middle of it; repaints and timers go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is sent shortly before the thread really ends, and destroying a QThread that still
    // runs aborts the program. The wait also lets `work` use the caller's locals by reference.
    worker->wait();
}

} // namespace

LinuxInstallPlatform::LinuxInstallPlatform(QString shell)
    : _shell(std::move(shell)) {}

QString LinuxInstallPlatform::runningBundlePath() {
    // applicationDirPath comes from /proc/self/exe, so links are resolved and
    // a program run from a build tree finds no marker next to it.
    QString folder = QCoreApplication::applicationDirPath();
    // The folder's name counts too: a bundle renamed to "Copy.app" gives an empty string.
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
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool LinuxInstallPlatform::exists(const QString& path) {
    // With `ec` given, a failed look-up does not throw; it counts as nothing there.
    std::error_code ec;
    // A dangling link is still something in the way.
    return fs::exists(fs::symlink_status(toPath(path), ec));
}

QString LinuxInstallPlatform::standardizedPath(const QString& path) {
    return QDir::cleanPath(path);
}

QString LinuxInstallPlatform::canonicalPath(const QString& path) {
    QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist.
    return canonical.isEmpty() ? standardizedPath(path) : canonical;
}

InstallFailure LinuxInstallPlatform::makeFolder(const QString& path) {
    std::error_code ec;
    // Missing parents are created as well, and a folder that already exists is a success.
    fs::create_directories(toPath(path), ec);
    if (ec) {
        return failure(QStringLiteral("Could not create the folder %1").arg(quoted(path)), ec);
    }
    return std::nullopt;
}

bool LinuxInstallPlatform::isWritableFolder(const QString& path) {
    // Creating or removing an entry takes search permission on the folder as well as write
    // permission.
    return QFileInfo(path).isDir() &&
           ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

InstallFailure LinuxInstallPlatform::moveItem(const QString& from, const QString& to) {
    QByteArray source = QFile::encodeName(from);
    QByteArray target = QFile::encodeName(to);
    // Never replace what is already at the target: a plain rename would
    // silently swap out a file or an empty folder.
    int rc =
        ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // Only these two errors lead to the plain rename. Others, such as EEXIST for an occupied
    // target or EXDEV for another file system, are reported below; nothing is ever copied instead.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without no-replace renames.
        if (exists(to)) {
            // rc is still non-zero, so the report below gives this as the reason, just as
            // renameat2 would have.
            errno = EEXIST;
        } else {
            rc = ::rename(source.constData(), target.constData());
        }
    }
    if (rc != 0) {
        // errno is read first, before building the message can change it.
        std::error_code ec(errno, std::generic_category());
        return failure(QStringLiteral("Could not move %1 to %2").arg(quoted(from), quoted(to)), ec);
    }
    return std::nullopt;
}

InstallFailure LinuxInstallPlatform::copyBundle(const QString& from, const QString& to) {
    const QString what = QStringLiteral("Could not copy %1 to %2").arg(quoted(from), quoted(to));
    std::optional<std::vector<BundleFile>> files = bundleContents(from);
    if (!files) {
        return InstallError{what + QStringLiteral(": it is not a Berthline bundle.")};
    }
    // Gives a clear reason before any work starts; the mkdir in copyBundleFiles still has the last
    // word.
    if (exists(to)) {
        return failure(what, std::make_error_code(std::errc::file_exists));
    }
    QString why;
    // Capturing by reference works because the call returns only after the copy has ended.
    runOffTheMainThread([&] { why = copyBundleFiles(from, to, *files); });
    if (!why.isEmpty()) {
        return InstallError{what + QStringLiteral(": ") + why + QLatin1Char('.')};
    }
    return std::nullopt;
}

InstallFailure LinuxInstallPlatform::removeItem(const QString& path) {
    std::error_code ec;
    // A link is removed itself, not what it points to, and a path that does not exist is no error.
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
    // QSaveFile writes to a temporary file and renames it over `path` on commit. If any step
    // before that fails, including a short write, the old content stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        return InstallError{
            QStringLiteral("Could not write %1: %2.").arg(quoted(path), file.errorString())};
    }
    return std::nullopt;
}

InstallFailure LinuxInstallPlatform::stopOtherInstance() {
    // With no _stopOther set there is nothing to ask, and the step succeeds.
    if (_stopOther && !_stopOther()) {
        return InstallError{QStringLiteral(
            "Another copy of Berthline is running and did not quit. Quit it and try again.")};
    }
    return std::nullopt;
}

int LinuxInstallPlatform::showAlert(const Alert& alert) {
    return showMessageBoxAlert(alert);
}

InstallFailure LinuxInstallPlatform::startDetached(const QString& program,
                                                   const QStringList& arguments,
                                                   const QString& workingDirectory) {
    // Not through QProcess: its detached start takes no child modifier, and
    // what it starts (the relaunched app, through its shell) must get back
    // the open-files limit this process was given, not the raised one.
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    // Empty only when `program` is empty or a bare name that is not found in PATH. A name with a
    // slash is used as it stands, and if it does not exist, that shows up when it is spawned.
    if (path.isEmpty()) {
        return InstallError{QStringLiteral("%1 not found").arg(program)};
    }
    std::vector<std::string> words{QFile::encodeName(path).toStdString()};
    for (const QString& argument : arguments) {
        words.push_back(argument.toLocal8Bit().toStdString());
    }
    std::vector<char*> argv;
    // Only after `words` is complete: argv points into its strings, and adding another word could
    // move them.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // exec finds the end of the arguments by this null.
    argv.push_back(nullptr);
    const std::string folder = QFile::encodeName(workingDirectory).toStdString();

    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) {
        return InstallError{QString::fromLocal8Bit(std::strerror(errno))};
    }
    SpawnSetup setup;
    setup.input = nothing;
    setup.closeOthers = true;
    sigfillset(&setup.defaultSignals);
    setup.newSession = true;
    // An empty folder name is passed on as null. The pointer is into `folder`, which must
    // therefore outlive the spawnChild call.
    setup.workingDirectory = folder.empty() ? nullptr : folder.c_str();
    pid_t pid = -1;
    const int error = spawnChild(pid, argv[0], argv.data(), environ, setup);
    ::close(nothing);
    // The reason is the returned error number, so the close just before cannot disturb it.
    if (error != 0) {
        return InstallError{
            QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(error)))};
    }
    // Reaped whenever it ends, so it never lingers as a zombie of ours.
    std::thread([pid] {
        // pid is captured by value, since the thread outlives this call. Only an interrupted wait
        // is repeated; any other result ends the thread.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // Says only that the program was started; how it ends is not reported.
    return std::nullopt;
}

} // namespace berthline
