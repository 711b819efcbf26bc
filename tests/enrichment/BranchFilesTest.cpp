/*
 * Compares the branch read straight from a repository's files with git's own answer, using real
 * repositories built in temporary folders. One table sorts repositories into those the files can
 * answer for and those left to git. A second takes a reading, changes the repository and checks
 * that the stamps and the kernel's reports notice what alters the answer and nothing else listed
 * there. The other tests cover ownership, watched paths, links, a fifo, branch names and config
 * formats.
 */
#include "enrichment/BranchFiles.h"
#include "enrichment/BranchLookup.h"
#include "enrichment/ChangeEvents.h"
#include "enrichment/RepositoryFormat.h"

#include "RealGit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

// One shape of repository and what reading it must give. `expected` is git's answer even where
// `fromFiles` is false, since the full lookup must then reach it by running git.
struct RepositoryCase {
    std::string what;
    // Makes the repository in the folder and returns its top directory.
    std::function<fs::path(const test::TempDir&, const test::RealGit&)> make;
    // The files answer (true), or they are unusual and git must (false).
    bool fromFiles;
    // git's own answer, checked against git itself too.
    std::string expected;
};

fs::path plain(const test::TempDir& dir, const test::RealGit& git) {
    return git.makeRepository(dir, "shop", "main");
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the text
// is on disk before the next git command runs.
void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::trunc) << text;
}

std::vector<RepositoryCase> repositoryCases() {
    using Dir = const test::TempDir&;
    using Git = const test::RealGit&;
    // An empty `expected` means git gives no branch. With `fromFiles` true, as for a repository
    // with no commit, the files must still answer, with an empty string and not with nullopt.
    return {
        {"a branch", plain, true, "main"},
        {"slashes and non-ASCII kept",
         [](Dir d, Git g) {
             fs::path r = plain(d, g);
             g({"-C", r, "switch", "-q", "-c", "feat/\xC3\xBCn\xC3\xAF-1"});
             return r;
         },
         true, "feat/\xC3\xBCn\xC3\xAF-1"},
        {"detached HEAD",
         [](Dir d, Git g) {
             fs::path r = plain(d, g);
             g({"-C", r, "switch", "-q", "--detach"});
             return r;
         },
         true, "HEAD"},
        {"no commit yet", [](Dir d, Git g) { return g.makeRepository(d, "new", "main", false); },
         true, ""},
        {"branch only in packed-refs",
         [](Dir d, Git g) {
             // Packing removes the loose file under refs/heads, so a reader that looked only there
             // would take the branch for one with no commit yet.
             fs::path r = plain(d, g);
             g({"-C", r, "switch", "-q", "-c", "packed/one"});
             g({"-C", r, "pack-refs", "--all"});
             return r;
         },
         true, "packed/one"},
        {"linked worktree",
         [](Dir d, Git g) {
             // Here `.git` is a file that leads to shop/.git/worktrees/side. HEAD is read there,
             // while the branches stay in the main repository's folder.
             fs::path r = plain(d, g);
             g({"-C", r, "worktree", "add", "-q", "-b", "wt/side", (d.path() / "side").string()});
             return d.path() / "side";
         },
         true, "wt/side"},
        {"relative .git file",
         [](Dir d, Git g) {
             // The path in the file counts from the folder that holds it: shop plus
             // ../store/shop.git is store/shop.git in the temporary folder.
             fs::path r = plain(d, g);
             g({"-C", r, "switch", "-q", "-c", "moved"});
             d.makeDir("store");
             fs::rename(r / ".git", d.path() / "store" / "shop.git");
             write(r / ".git", "gitdir: ../store/shop.git\n");
             return r;
         },
         true, "moved"},
        {"SHA-256 repository, detached",
         [](Dir d, Git g) {
             // A detached HEAD holds 64 hex digits here instead of 40, so the length to accept has
             // to come from the config.
             fs::path r = d.makeDir("sha256");
             g({"init", "-q", "--object-format=sha256", "-b", "main", r});
             g({"-C", r, "commit", "-q", "--allow-empty", "-m", "one"});
             g({"-C", r, "switch", "-q", "--detach"});
             return r;
         },
         true, "HEAD"},
        {"tag of the branch's name",
         [](Dir d, Git g) {
             // `main` alone would now mean the tag, which git looks up before branches, so git
             // lengthens the branch to heads/main.
             fs::path r = plain(d, g);
             g({"-C", r, "tag", "main"});
             return r;
         },
         false, "heads/main"},
        {"remote of the branch's name",
         [](Dir d, Git g) {
             // Git also tries refs/remotes/<name>/HEAD for a short name, so this ref makes `main`
             // ambiguous. After packing it shows only in packed-refs.
             fs::path r = plain(d, g);
             g({"-C", r, "update-ref", "refs/remotes/main/HEAD", "HEAD"});
             g({"-C", r, "pack-refs", "--all"});
             return r;
         },
         false, "heads/main"},
        {"symbolic ref outside the branches",
         [](Dir d, Git g) {
             // HEAD names a ref outside refs/heads, which git shortens to origin/main. Cutting off
             // a refs/heads/ prefix would not give that.
             fs::path r = plain(d, g);
             g({"-C", r, "update-ref", "refs/remotes/origin/main", "HEAD"});
             g({"-C", r, "symbolic-ref", "HEAD", "refs/remotes/origin/main"});
             return r;
         },
         false, "origin/main"},
        {"branch that is itself a symbolic ref",
         [](Dir d, Git g) {
             // HEAD leads to alias and alias to main. Git reports the end of the chain, so the
             // name written in HEAD would be the wrong answer.
             fs::path r = plain(d, g);
             g({"-C", r, "symbolic-ref", "refs/heads/alias", "refs/heads/main"});
             g({"-C", r, "symbolic-ref", "HEAD", "refs/heads/alias"});
             return r;
         },
         false, "main"},
        {"branch named like a file of .git",
         [](Dir d, Git g) {
             // Git looks for a short name directly inside .git too, where a file called config
             // already exists. The answer is still `config`, but it is left to git to say so.
             fs::path r = plain(d, g);
             g({"-C", r, "switch", "-q", "-c", "config"});
             return r;
         },
         false, "config"},
        {"ref storage extension",
         [](Dir d, Git g) {
             fs::path r = plain(d, g);
             // The refs on disk are still plain files, but the config says otherwise and git gives
             // no answer, so reading `main` from them would be wrong.
             write(
                 r / ".git" / "config",
                 "[core]\n\trepositoryformatversion = 1\n[extensions]\n\trefStorage = reftable\n");
             return r;
         },
         false, ""},
        {"HEAD that is no ref",
         [](Dir d, Git g) {
             fs::path r = plain(d, g);
             write(r / ".git" / "HEAD", "not a ref\n");
             return r;
         },
         false, ""},
        {"HEAD missing",
         [](Dir d, Git g) {
             fs::path r = plain(d, g);
             fs::remove(r / ".git" / "HEAD");
             return r;
         },
         false, ""},
        {".git file naming no repository",
         [](Dir d, Git) {
             fs::path r = d.makeDir("stray");
             write(r / ".git", "gitdir: ../nowhere\n");
             return r;
         },
         false, ""},
    };
}

TEST(BranchFilesTest, GivesGitsOwnAnswerOrLeavesItToGit) {
    const test::RealGit git;
    for (const RepositoryCase& c : repositoryCases()) {
        // A new folder for each case, since many of them build a repository called shop.
        test::TempDir dir;
        const fs::path repo = c.make(dir, git);
        ASSERT_FALSE(repo.empty()) << c.what;
        // Git is asked first, so a wrong row in the table fails here under its own label and is
        // not mistaken for a fault in the reader.
        const std::string gitSays = git.answer(repo);
        EXPECT_EQ(gitSays, c.expected) << c.what << ": git itself";

        const BranchReading reading = readBranchFromFiles(repo.string());
        EXPECT_EQ(reading.branch.has_value(), c.fromFiles) << c.what;
        // An answer of git's own has no sources: git may have read anything.
        EXPECT_EQ(reading.sources.empty(), !c.fromFiles) << c.what;
        if (reading.branch) {
            EXPECT_EQ(*reading.branch, gitSays) << c.what;
        }
        // The full lookup must agree with git whichever way it went, and `askedGit` shows which
        // way that was. It must give something to watch even when git answered, or a later switch
        // could not be noticed.
        const ResolvedBranch resolved = resolveBranch(repo.string(), git.path);
        EXPECT_EQ(resolved.branch, gitSays) << c.what;
        EXPECT_EQ(resolved.askedGit, !c.fromFiles) << c.what;
        EXPECT_FALSE(resolved.watch.empty()) << c.what;
    }
}

// git will not work in a repository another user owns (unless told it is
// safe), so neither may the files answer for it.
TEST(BranchFilesTest, ARepositoryOfAnotherUserIsLeftToGit) {
    // Only root may give files to another user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a repository to another user needs root";
    }
    const test::RealGit git;
    test::TempDir dir;
    const fs::path repo = plain(dir, git);
    // Shows that the files do answer while the owner is right, so the nullopt below comes from the
    // change of owner alone.
    ASSERT_EQ(readBranchFromFiles(repo.string()).branch, "main");
    for (const auto& entry : fs::recursive_directory_iterator(repo)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    // The iterator yields what is inside the folder but not the folder itself, so its owner is
    // changed separately.
    ASSERT_EQ(::lchown(repo.c_str(), 65534, 65534), 0);
    EXPECT_EQ(readBranchFromFiles(repo.string()).branch, std::nullopt);
    EXPECT_EQ(resolveBranch(repo.string(), git.path).branch, git.answer(repo));
}

TEST(BranchFilesTest, WatchesHeadAndTheGitFileThatLeadsToIt) {
    const test::RealGit git;
    test::TempDir dir;
    const fs::path repo = plain(dir, git);
    // The .git folder itself is not listed; only a .git file is, as for the worktree below. The
    // paths are compared in order, with the file that leads to HEAD before HEAD.
    EXPECT_EQ(readBranchFromFiles(repo.string()).watch.paths(),
              std::vector<std::string>{(repo / ".git" / "HEAD").string()});

    ASSERT_TRUE(
        git({"-C", repo, "worktree", "add", "-q", "-b", "side", (dir.path() / "side").string()}));
    const fs::path side = dir.path() / "side";
    EXPECT_EQ(readBranchFromFiles(side.string()).watch.paths(),
              (std::vector<std::string>{(side / ".git").string(),
                                        (repo / ".git" / "worktrees" / "side" / "HEAD").string()}));

    // A branch with no commit yet also watches where its first commit lands.
    const fs::path fresh = git.makeRepository(dir, "fresh", "main", false);
    // refs/heads/main does not exist before the first commit, so a watch has to cover paths that
    // are still missing.
    EXPECT_EQ(readBranchFromFiles(fresh.string()).watch.paths(),
              (std::vector<std::string>{(fresh / ".git" / "HEAD").string(),
                                        (fresh / ".git" / "refs" / "heads" / "main").string(),
                                        (fresh / ".git" / "packed-refs").string()}));
}

// A repository, a change made after its branch was read, and whether that must be noticed. `make`
// may build only repositories the files can answer for, because the test stops if the first
// reading has no branch or no sources.
struct SourceChange {
    std::string what;
    // The repository before the change; returns its top directory.
    std::function<fs::path(const test::TempDir&, const test::RealGit&)> make;
    // Takes the top directory, then the temporary folder, through which a change can reach the
    // main repository of a worktree or add a second one.
    std::function<void(const fs::path&, const test::TempDir&, const test::RealGit&)> change;
    // The stamps of the answer's sources no longer hold.
    bool noticed;
    // git's own answer after the change.
    std::string gitAfter;
};

// Leaves the branch in packed-refs alone, so that file is one the answer depends on.
fs::path packed(const test::TempDir& dir, const test::RealGit& git) {
    fs::path r = plain(dir, git);
    git({"-C", r, "pack-refs", "--all"});
    return r;
}

// Returns the linked folder `side`, not the main repository, which stays in `shop` beside it.
fs::path worktree(const test::TempDir& dir, const test::RealGit& git) {
    fs::path r = plain(dir, git);
    git({"-C", r, "worktree", "add", "-q", "-b", "wt/side", (dir.path() / "side").string()});
    return dir.path() / "side";
}

// Whatever changes git's answer must break a stamp of the sources, and be
// reported by the kernel on their paths: while neither tells, the cache keeps
// the answer without reading the files again. Git's everyday writes (the
// index, objects, other branches) must do neither, or both would save
// nothing.
TEST(BranchFilesTest, TheSourcesNoticeWhatChangesTheAnswer) {
    using Dir = const test::TempDir&;
    using Git = const test::RealGit&;
    using Path = const fs::path&;
    const std::vector<SourceChange> cases = {
        {"a switch", plain,
         [](Path r, Dir, Git g) {
             g({"-C", r, "switch", "-q", "-c", "other"});
         },
         true, "other"},
        {"a tag of the branch's name", plain,
         [](Path r, Dir, Git g) {
             g({"-C", r, "tag", "main"});
         },
         true, "heads/main"},
        {"a remote of the branch's name", plain,
         [](Path r, Dir, Git g) {
             // Nothing under refs/remotes/main exists at the first reading, so the stamps must
             // also record that a ref was absent and notice when it appears.
             g({"-C", r, "update-ref", "refs/remotes/main/HEAD", "HEAD"});
         },
         true, "heads/main"},
        {"a tag of the branch's name in packed-refs only", packed,
         [](Path r, Dir, Git g) {
             // The loose tag file is there only until the pack removes it. What lasts is the
             // rewritten packed-refs, and that has to give the change away.
             g({"-C", r, "tag", "main"});
             g({"-C", r, "pack-refs", "--all"});
         },
         true, "heads/main"},
        {"a tag of the worktree's branch", worktree,
         [](Path r, Dir, Git g) {
             // The tag is made from the worktree but lands in the main repository's refs, outside
             // the worktree's own git folder, so the sources must reach there too.
             g({"-C", r, "tag", "wt/side"});
         },
         true, "heads/wt/side"},
        {"another ref storage", plain,
         [](Path r, Dir, Git g) {
             // HEAD and the refs stay as they were; only the config changes, yet git stops
             // answering. The config therefore has to be among the sources.
             g({"-C", r, "config", "core.repositoryformatversion", "1"});
             g({"-C", r, "config", "extensions.refStorage", "reftable"});
         },
         true, ""},
        {"the objects folder gone", plain,
         [](Path r, Dir, Git) { fs::rename(r / ".git" / "objects", r / ".git" / "gone"); }, true,
         ""},
        {"a .git file that leads elsewhere", worktree,
         [](Path r, Dir d, Git g) {
             const fs::path other = g.makeRepository(d, "other", "trunk");
             write(r / ".git", "gitdir: " + (other / ".git").string() + "\n");
         },
         true, "trunk"},
        {"the worktree's common folder moved", worktree,
         [](Path, Dir d, Git g) {
             // `commondir` says where a worktree's refs live. HEAD still names wt/side, so the
             // other repository needs that branch for HEAD to resolve, and the tag of the same
             // name to turn git's answer from wt/side into heads/wt/side.
             const fs::path other = g.makeRepository(d, "other", "trunk");
             const fs::path own = d.path() / "shop" / ".git" / "worktrees" / "side";
             write(own / "commondir", (other / ".git").string() + "\n");
             g({"-C", other, "branch", "wt/side"});
             g({"-C", other, "tag", "wt/side"});
         },
         true, "heads/wt/side"},
        {"the index, objects and another branch", plain,
         [](Path r, Dir, Git g) {
             // These steps write the index, an object and refs/heads/later. If the sources covered
             // whole folders such as refs/heads, the new branch would break a stamp for nothing.
             write(r / "notes.txt", "draft\n");
             g({"-C", r, "add", "notes.txt"});
             g({"-C", r, "branch", "later"});
             g({"-C", r, "status", "--porcelain"});
         },
         false, "main"},
        {"the worktree's index and a commit in the main one", worktree,
         [](Path r, Dir d, Git g) {
             // The commit moves refs/heads/main in the shared folder, while the worktree is on
             // wt/side, so its answer must stand.
             write(r / "notes.txt", "draft\n");
             g({"-C", r, "add", "notes.txt"});
             g({"-C", d.path() / "shop", "commit", "-q", "--allow-empty", "-m", "two"});
         },
         false, "wt/side"},
    };
    const test::RealGit git;
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path repo = c.make(dir, git);
        ASSERT_FALSE(repo.empty()) << c.what;
        const BranchReading before = readBranchFromFiles(repo.string());
        ASSERT_TRUE(before.branch.has_value()) << c.what;
        ASSERT_FALSE(before.sources.empty()) << c.what;
        // The kernel's reports on the same paths must tell the same.
        ChangeEvents events;
        // The watch has to begin after the reading and before the change, or the change would go
        // unreported.
        const auto reports = events.watch(before.sources.paths());
        ASSERT_TRUE(reports) << c.what;

        c.change(repo, dir, git);
        const std::string gitSays = git.answer(repo);
        EXPECT_EQ(gitSays, c.gitAfter) << c.what << ": git itself";
        // Checked after git has answered, so git's own reading of the repository must not disturb
        // the stamps or the reports either.
        const bool held = before.sources.unchanged();
        EXPECT_EQ(!held, c.noticed) << c.what;
        // Takes in the pending reports; `changed()` is asked only after this.
        events.collect();
        EXPECT_EQ(reports->changed(), c.noticed) << c.what << ": reports";
        // Covers a wrong row too: if the stamps hold, the old answer must still be git's, whatever
        // `noticed` says.
        if (held) {
            EXPECT_EQ(*before.branch, gitSays) << c.what << ": kept a stale answer";
        }
    }
}

// A symbolic link stamps as a link, whatever it leads to: an answer read
// through one keeps no sources and is read again when it ages.
TEST(BranchFilesTest, AnAnswerReadThroughALinkKeepsNoSources) {
    const test::RealGit git;
    test::TempDir dir;
    const fs::path repo = plain(dir, git);
    // The config keeps its content and is only reached through a link, so the branch still reads
    // as main. The sources are dropped, but HEAD can still be watched.
    fs::rename(repo / ".git" / "config", dir.path() / "config");
    fs::create_symlink(dir.path() / "config", repo / ".git" / "config");
    const BranchReading reading = readBranchFromFiles(repo.string());
    EXPECT_EQ(reading.branch, "main");
    EXPECT_TRUE(reading.sources.empty());
    EXPECT_FALSE(reading.watch.empty());
}

TEST(BranchFilesTest, AFifoForHeadIsNeverWaitedOn) {
    const test::RealGit git;
    test::TempDir dir;
    const fs::path repo = plain(dir, git);
    fs::remove(repo / ".git" / "HEAD");
    // Opening a fifo to read normally blocks until a writer comes. None does here, so an ordinary
    // open would hang the test.
    ASSERT_EQ(::mkfifo((repo / ".git" / "HEAD").c_str(), 0600), 0);
    EXPECT_EQ(readBranchFromFiles(repo.string()).branch, std::nullopt);
}

TEST(BranchFilesTest, PlainBranchNames) {
    // `v1@2` passes because only a lone `@` and the pair `@{` are refused, not every `@`.
    for (const char* name : {"main", "feat/x", "release-1.2", "\xC3\xBC", "a.b/c_d", "v1@2"}) {
        EXPECT_TRUE(isPlainBranchName(name)) << name;
    }
    // Some rules hold for each part between slashes: `a/.b` fails like `.a`, and `a/b.lock/c`
    // fails like `a.lock`.
    for (const char* name : {"",     "@",      "a..b",       "a//b",  "/a",   "a/",    "a.",  ".a",
                             "a/.b", "a.lock", "a/b.lock/c", "a b",   "a~1",  "a^",    "a:b", "a?",
                             "a*",   "a[b",    "a\\b",       "a@{1}", "a\tb", "a\x7F", "a\nb"}) {
        EXPECT_FALSE(isPlainBranchName(name)) << name;
    }
}

TEST(RepositoryFormatTest, AcceptsOnlyFormatsWhoseRefsArePlainFiles) {
    struct Case {
        std::string config;
        std::optional<size_t> hexLength; // none: ask git
    };
    // An empty config means 40 digits, git's SHA-1 default. Section and key names match in any
    // case, and text after `;` or `#` is ignored. Whatever is not understood goes to git: an
    // unknown extension, a value continued over two lines, an unclosed section, and even
    // `refstorage = files`.
    const std::vector<Case> cases = {
        {"", 40},
        {"[core]\n\trepositoryformatversion = 0\n\tbare = false\n", 40},
        {"[core]\n\trepositoryformatversion = 1\n[extensions]\n\tobjectformat = sha256\n", 64},
        {"[extensions]\n\tworktreeConfig = true\n\tpartialClone = origin\n", 40},
        {"[remote \"origin\"]\n\turl = x ; a comment\n[Extensions]\nobjectFormat=sha1 # c\n", 40},
        {"[core]\n\trepositoryformatversion = 1\n[extensions]\n\trefStorage = reftable\n",
         std::nullopt},
        {"[extensions]\n\trefstorage = files\n", std::nullopt},
        {"[extensions]\n\tsomethingNew = true\n", std::nullopt},
        {"[extensions]\n\tobjectformat = sha512\n", std::nullopt},
        {"[core]\n\trepositoryformatversion = 2\n", std::nullopt},
        {"[core]\n\trepositoryformatversion = \"1\\\n\"\n", std::nullopt},
        {"[extensions] refStorage = reftable\n", std::nullopt},
        {"[core\n", std::nullopt},
    };
    for (const Case& c : cases) {
        auto format = parseRepositoryFormat(c.config);
        // Turned into an optional length so that a refused config and a wrong length both show up
        // as a mismatch.
        EXPECT_EQ(format ? std::optional<size_t>(format->hashHexLength) : std::nullopt, c.hexLength)
            << c.config;
    }
}

} // namespace
