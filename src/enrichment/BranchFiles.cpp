#include "enrichment/BranchFiles.h"

#include "enrichment/RepositoryFormat.h"
#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace berthline {

namespace {

// HEAD, a .git file and commondir hold one line; config is rarely more than
// a few kilobytes; packed-refs grows with tags, but not without bound.
constexpr size_t kLineFileLimit = 64 * 1024;
constexpr size_t kConfigLimit = 1024 * 1024;
constexpr size_t kPackedRefsLimit = 64 * 1024 * 1024;

constexpr std::string_view kHeadsPrefix = "refs/heads/";

// Names that would make git's own reading of "HEAD" ambiguous.
constexpr std::array<std::string_view, 5> kHeadLookalikes = {"refs/HEAD", "refs/tags/HEAD",
                                                             "refs/heads/HEAD", "refs/remotes/HEAD",
                                                             "refs/remotes/HEAD/HEAD"};

bool isGitSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view rightTrimmed(std::string_view text) {
    while (!text.empty() && isGitSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view withoutLineEnds(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool isObjectName(std::string_view text, size_t hexLength) {
    if (text.size() != hexLength) {
        return false;
    }
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

// The whole of a regular file of at most `limit` bytes. Opening does not
// block on a FIFO, and a file of another kind reads as nothing.
std::optional<std::string> readRegularFile(const std::string& path, size_t limit) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > limit) {
        return std::nullopt;
    }
    // A file that grew past the limit since the stat reads as too large too.
    auto content = readAtMost(fd.get(), limit);
    if (!content || content->size() > limit) {
        return std::nullopt;
    }
    return content;
}

std::string joined(const std::string& base, std::string_view relative) {
    if (!relative.empty() && relative.front() == '/') {
        return std::string(relative);
    }
    std::string path = base;
    path += '/';
    path += relative;
    return path;
}

// The ref names among `wanted` that packed-refs lists, by index.
std::vector<bool> packedAmong(std::string_view packedRefs, const std::vector<std::string>& wanted) {
    std::vector<bool> found(wanted.size(), false);
    while (!packedRefs.empty()) {
        const size_t end = packedRefs.find('\n');
        std::string_view line = withoutLineEnds(packedRefs.substr(0, end));
        packedRefs =
            end == std::string_view::npos ? std::string_view{} : packedRefs.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == '^') {
            continue;
        }
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(space + 1);
        for (size_t i = 0; i < wanted.size(); ++i) {
            found[i] = found[i] || name == wanted[i];
        }
    }
    return found;
}

// Where a repository keeps its files: HEAD in `gitDir`, refs, packed-refs
// and config in `commonDir` (the same folder except in a linked worktree).
struct GitDirs {
    std::string gitDir;
    std::string commonDir;
};

class FileReader {
public:
    explicit FileReader(std::string rootPath)
        : _root(std::move(rootPath)) {}

    BranchReading read() {
        BranchReading reading;
        reading.branch = branch(reading.watch);
        if (reading.branch && _complete) {
            reading.sources = std::move(_sources);
        }
        return reading;
    }

private:
    // Every path the answer is taken from is stamped as it is consulted, so
    // the stamps say later whether the same files would give the same answer.
    FileStamp consult(const std::string& path) { return _sources.watch(path); }

    // As `consult`, for a file whose content is read: a stamp of a symbolic
    // link says nothing of what it leads to.
    FileStamp consultFile(const std::string& path) {
        FileStamp stamp = consult(path);
        _complete = _complete && (stamp.isRegularFile() || !stamp.present);
        return stamp;
    }

    std::optional<std::string> branch(HeadWatch& watch) {
        auto dirs = locate(watch);
        if (!dirs) {
            return std::nullopt;
        }
        const std::string headPath = dirs->gitDir + "/HEAD";
        const FileStamp headStamp = consult(headPath);
        watch.watch(headPath, headStamp);
        if (!headStamp.isRegularFile()) {
            return std::nullopt; // a symbolic link, or no HEAD at all
        }
        auto head = readRegularFile(headPath, kLineFileLimit);
        if (!head || !completeCommonDir(*dirs) || !looksLikeRepository(*dirs)) {
            return std::nullopt;
        }
        const std::string configPath = dirs->commonDir + "/config";
        consultFile(configPath);
        auto config = readRegularFile(configPath, kConfigLimit);
        auto format = config ? parseRepositoryFormat(*config) : std::nullopt;
        if (!format) {
            return std::nullopt;
        }
        const std::string packedPath = dirs->commonDir + "/packed-refs";
        const FileStamp packedStamp = consultFile(packedPath);
        std::string packed;
        if (!packedStamp.isAbsent()) {
            auto content = readRegularFile(packedPath, kPackedRefsLimit);
            if (!content) {
                return std::nullopt;
            }
            packed = std::move(*content);
        }

        const std::string_view text = rightTrimmed(*head);
        std::vector<std::string> wanted(kHeadLookalikes.begin(), kHeadLookalikes.end());
        std::string name;
        const bool symbolic = text.substr(0, 4) == "ref:";
        if (symbolic) {
            std::string_view target = text.substr(4);
            while (!target.empty() && isGitSpace(target.front())) {
                target.remove_prefix(1);
            }
            if (target.substr(0, kHeadsPrefix.size()) != kHeadsPrefix) {
                return std::nullopt; // a symbolic ref outside the branches
            }
            name = std::string(target.substr(kHeadsPrefix.size()));
            if (!isPlainBranchName(name)) {
                return std::nullopt;
            }
            // What git's shortening checks before it settles on the bare name.
            for (const char* prefix : {"", "refs/", "refs/tags/", "refs/remotes/"}) {
                wanted.push_back(prefix + name);
            }
            wanted.push_back("refs/remotes/" + name + "/HEAD");
        } else if (!isObjectName(text, format->hashHexLength)) {
            return std::nullopt;
        }

        const std::vector<bool> inPacked = packedAmong(packed, wanted);
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (inPacked[i] || mayExist(*dirs, wanted[i])) {
                return std::nullopt; // ambiguous: git prints heads/<name> or fails
            }
        }
        if (!symbolic) {
            return std::string("HEAD");
        }

        const std::string branchRef = std::string(kHeadsPrefix) + name;
        const std::string loose = dirs->commonDir + "/" + branchRef;
        const FileStamp looseStamp = consultFile(loose);
        if (looseStamp.present) {
            auto content = readRegularFile(loose, kLineFileLimit);
            if (!content || !isObjectName(rightTrimmed(*content), format->hashHexLength)) {
                return std::nullopt; // a symbolic ref, or something broken
            }
            return name;
        }
        if (!looseStamp.isAbsent()) {
            return std::nullopt;
        }
        if (packedAmong(packed, {branchRef}).front()) {
            return name;
        }
        // No commit yet: git fails. The first commit writes the ref.
        watch.watch(loose, looseStamp);
        watch.watch(packedPath, packedStamp);
        return std::string();
    }

    // The repository's folders from `.git`: the folder itself, or the one a
    // `.git` file names (relative to the file's folder).
    std::optional<GitDirs> locate(HeadWatch& watch) {
        const std::string dotGit = _root + "/.git";
        const FileStamp dotGitStamp = consult(dotGit);
        const FileStamp rootStamp = consult(_root);
        if (!dotGitStamp.present || !ownedByUs(rootStamp)) {
            watch.watch(dotGit, dotGitStamp);
            return std::nullopt;
        }
        if (dotGitStamp.isDirectory()) {
            if (!ownedByUs(dotGitStamp)) {
                return std::nullopt;
            }
            return GitDirs{dotGit, {}};
        }
        watch.watch(dotGit, dotGitStamp);
        if (!dotGitStamp.isRegularFile() || !ownedByUs(dotGitStamp)) {
            return std::nullopt;
        }
        auto content = readRegularFile(dotGit, kLineFileLimit);
        constexpr std::string_view prefix = "gitdir: ";
        if (!content || std::string_view(*content).substr(0, prefix.size()) != prefix) {
            return std::nullopt;
        }
        const std::string_view path = withoutLineEnds(*content).substr(prefix.size());
        if (path.empty()) {
            return std::nullopt;
        }
        GitDirs dirs{joined(_root, path), {}};
        if (!ownedByUs(consult(dirs.gitDir))) {
            return std::nullopt;
        }
        return dirs;
    }

    // A linked worktree names its common folder in `commondir`.
    bool completeCommonDir(GitDirs& dirs) {
        const std::string file = dirs.gitDir + "/commondir";
        const FileStamp stamp = consultFile(file);
        if (stamp.isAbsent()) {
            dirs.commonDir = dirs.gitDir;
            return true;
        }
        if (!stamp.present) {
            return false;
        }
        if (auto content = readRegularFile(file, kLineFileLimit)) {
            const std::string_view path = withoutLineEnds(*content);
            if (!path.empty()) {
                dirs.commonDir = joined(dirs.gitDir, path);
                return true;
            }
        }
        return false;
    }

    // git takes a folder without objects and refs for no repository and looks
    // further up; only git can say what it finds there.
    bool looksLikeRepository(const GitDirs& dirs) {
        const std::string objects = dirs.commonDir + "/objects";
        const std::string refs = dirs.commonDir + "/refs";
        // A stamp knows a directory, not what a symbolic link leads to.
        _complete = _complete && consult(objects).isDirectory() && consult(refs).isDirectory();
        return ::access(objects.c_str(), X_OK) == 0 && ::access(refs.c_str(), X_OK) == 0;
    }

    // A loose ref named `ref` may exist, in the common folder or (for the
    // refs of one worktree) in its own. Anything there counts, even what git
    // would not take for a ref: then git decides.
    bool mayExist(const GitDirs& dirs, const std::string& ref) {
        if (!consult(dirs.commonDir + "/" + ref).isAbsent()) {
            return true;
        }
        return dirs.gitDir != dirs.commonDir && !consult(dirs.gitDir + "/" + ref).isAbsent();
    }

    // git refuses to work in a repository another user owns (unless told it
    // is safe), so only git can answer for one.
    static bool ownedByUs(const FileStamp& stamp) {
        return stamp.present && stamp.owner == static_cast<unsigned>(::geteuid());
    }

    std::string _root;
    HeadWatch _sources;
    bool _complete = true;
};

} // namespace

bool isPlainBranchName(std::string_view name) {
    if (name.empty() || name == "@" || name.back() == '.' || name.back() == '/' ||
        name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos ||
        name.find("//") != std::string_view::npos) {
        return false;
    }
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F ||
            std::string_view(" ~^:?*[\\").find(ch) != std::string_view::npos) {
            return false;
        }
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        constexpr std::string_view lockSuffix = ".lock";
        if (component.empty() || component.front() == '.' ||
            (component.size() >= lockSuffix.size() &&
             component.substr(component.size() - lockSuffix.size()) == lockSuffix)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

BranchReading readBranchFromFiles(const std::string& rootPath) {
    return FileReader(rootPath).read();
}

} // namespace berthline
