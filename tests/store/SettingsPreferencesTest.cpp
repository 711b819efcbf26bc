#include "store/SettingsPreferences.h"
#include "enrichment/HiddenServers.h"
#include "enrichment/SourceSelectingScanner.h"
#include "store/PortStore.h"
#include "store/ScriptedScanner.h"

#include "support/CapturingLogSink.h"
#include "support/FifoTrap.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace berthline;
using namespace berthline::test;
namespace fs = std::filesystem;

namespace {

void writeAtomically(const fs::path& file, const std::string& content) {
    const fs::path temp = file.string() + ".new";
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << content;
    // The rename swaps the whole file in one step, so a reader opens either the old version or the
    // new one, never a half-written one. The temp file sits beside the target because a rename
    // cannot cross file systems.
    fs::rename(temp, file);
}

// Writes `content` stamped one second after the file's previous version, as
// an edit made a moment later would be.
void editLater(const fs::path& file, const std::string& content) {
    // Has to be read before the write below, which changes the stamp. A missing file gives the
    // default time, and the new file then keeps the stamp of its creation.
    const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type{};
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    if (before != fs::file_time_type{}) {
        // Counting from the old stamp rather than the current time makes each version differ from
        // the last, however fast the edits follow. Three edits in a row end up stamped T, T+1s and
        // T+2s.
        fs::last_write_time(file, before + std::chrono::seconds(1));
    }
}

// Counts the opens of one file by anyone, through the kernel's own file
// events. An open is always followed by its close, so two opens in a row are
// never merged into one event.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& file)
        : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (_fd >= 0) {
            // The watch belongs to the file found at this path now, not to the path. It survives a
            // rewrite in place but does not move to a file renamed over it.
            _watch = ::inotify_add_watch(_fd, file.c_str(), IN_OPEN | IN_CLOSE);
        }
    }
    ~OpenCounter() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool valid() const { return _fd >= 0 && _watch >= 0; }

    // Opens since the previous call. Nothing is lost: a full queue would
    // report an overflow, which counts as a failure here.
    int take() {
        int opens = 0;
        // The buffer is read as inotify_event records below, so it needs their alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read fail with -1, which is the normal way out
            // of the loop.
            if (n <= 0) {
                return opens;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW) {
                    ADD_FAILURE() << "file events were lost";
                }
                if (event->mask & IN_OPEN) {
                    ++opens;
                }
                // Records vary in size: a fixed header plus len bytes of name. For a watch on a
                // single file len is 0, so each step is just the header.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int _fd = -1;
    int _watch = -1;
};

} // namespace

TEST(SettingsPreferences, ReadsSeeAnEditOfTheFileWithoutARestart) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    SettingsPreferences prefs(QString::fromStdString(file.string()));
    EXPECT_FALSE(prefs.doubleValue(PreferenceKeys::refreshInterval)) << "no file yet";

    editLater(file, "[General]\nrefreshInterval=10\ndebugLogging=true\n");
    EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), 10.0);
    EXPECT_EQ(prefs.boolValue(PreferenceKeys::debugLogging), true);

    // Same length, so only the time stamp tells the versions apart.
    editLater(file, "[General]\nrefreshInterval=30\ndebugLogging=true\n");
    EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), 30.0);

    // Dropping the refreshInterval line must make the key absent, not leave the 30 read before.
    editLater(file, "[General]\ndebugLogging=false\n");
    EXPECT_FALSE(prefs.doubleValue(PreferenceKeys::refreshInterval)) << "a removed key";
    EXPECT_EQ(prefs.boolValue(PreferenceKeys::debugLogging), false);
}

TEST(SettingsPreferences, BadValuesReadAsAbsent) {
    struct Case {
        const char* line;
        std::optional<double> interval;
        std::optional<bool> debug;
    };
    // Each line sets at most one of the two keys, so the other must read as absent. A negative
    // number is still a number and comes through as -1; nan, inf and 1e400, which is beyond the
    // range of a double, do not.
    const Case cases[] = {
        {"refreshInterval=2", 2.0, {}},
        {"refreshInterval=2.5", 2.5, {}},
        {"refreshInterval=-1", -1.0, {}},
        {"refreshInterval=abc", {}, {}},
        {"refreshInterval=", {}, {}},
        {"refreshInterval=2,5", {}, {}},
        {"refreshInterval=nan", {}, {}},
        {"refreshInterval=inf", {}, {}},
        {"refreshInterval=1e400", {}, {}},
        {"refreshInterval=true", {}, {}},
        {"refreshInterval=@Variant(garbage)", {}, {}},
        {"debugLogging=true", {}, true},
        {"debugLogging=TRUE", {}, true},
        {"debugLogging=1", {}, true},
        {"debugLogging=false", {}, false},
        {"debugLogging=0", {}, false},
        {"debugLogging=yes", {}, {}},
        {"debugLogging=2", {}, {}},
        {"debugLogging=", {}, {}},
        {"debugLogging=a,b", {}, {}},
        {"\x01\xff[[[not ini", {}, {}},
    };
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    // One object serves all the cases, so a bad value must also displace the good one before it:
    // "abc" follows -1 and has to read as absent, not as -1.
    SettingsPreferences prefs(QString::fromStdString(file.string()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        editLater(file, std::string("[General]\n") + c.line + "\n");
        EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), c.interval);
        EXPECT_EQ(prefs.boolValue(PreferenceKeys::debugLogging), c.debug);
    }
}

TEST(SettingsPreferences, TheNativeFileDrivesLoggingAndTheInterval) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(configHome, nullptr) << "the test main points settings at a temp folder";
    const fs::path file = fs::path(configHome) / "Berthline" / "Berthline.conf";
    SettingsPreferences native;
    EXPECT_EQ(native.fileName().toStdString(), file.string());

    // Capturing starts before the first debug line, so "hidden" would show up in the final
    // comparison if it were logged.
    LogCapture capture;
    installSettingsPreferences();
    fs::create_directories(file.parent_path());
    editLater(file, "[General]\ndebugLogging=false\nrefreshInterval=abc\n");
    Logger::store().debug("hidden");
    PortStore store(std::make_shared<ScriptedScanner>(), nullptr);
    EXPECT_EQ(store.effectiveInterval(), 5.0) << "a bad value falls back";

    editLater(file, "[General]\ndebugLogging=true\nrefreshInterval=30\n");
    Logger::store().debug("shown");
    // The same store now gives 30 where it gave 5, so the interval is looked up again rather than
    // fixed at construction.
    EXPECT_EQ(store.effectiveInterval(), 30.0);
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Debug), std::vector<std::string>{"shown"});
    // This file is not in a TempDir, so nothing else here would remove it.
    fs::remove(file);
}

TEST(SettingsPreferences, ReadsFromSeveralThreadsWhileTheFileIsReplaced) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    // The file must exist before the readers start, since they count an absent value as an error.
    writeAtomically(file, "[General]\nrefreshInterval=2\ndebugLogging=true\n");
    SettingsPreferences prefs(QString::fromStdString(file.string()));
    std::atomic<int> unexpected{0};
    std::atomic<bool> done{false};
    std::vector<std::jthread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                auto interval = prefs.doubleValue(PreferenceKeys::refreshInterval);
                auto debug = prefs.boolValue(PreferenceKeys::debugLogging);
                // Both versions hold both keys, with an interval of 2 or 10 and debug logging on,
                // so anything else means a reader saw a missing or partial file. The two reads may
                // fall on different versions, so their values are not checked as a pair.
                if (!interval || (*interval != 2.0 && *interval != 10.0) || !debug) {
                    ++unexpected;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        writeAtomically(file, i % 2 ? "[General]\nrefreshInterval=2\ndebugLogging=true\n"
                                    : "[General]\nrefreshInterval=10\ndebugLogging=1\n");
    }
    // Must come before clear(), which joins the threads: they watch only this flag, not the stop
    // request of jthread, and would otherwise run on forever. After the join the count is final.
    done = true;
    readers.clear();
    EXPECT_EQ(unexpected, 0);
}

// The scan source is read from the settings file at each scan: an edit takes
// effect on the next scan, and only "lsof" picks the lsof scanner; anything
// else means the native one, the default.
TEST(SettingsPreferences, TheScanSourceSettingPicksTheScannerAtEachScan) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    LogCapture capture;
    setPreferences(std::make_shared<SettingsPreferences>(QString::fromStdString(file.string())));

    // Builds a scanner whose results carry its own name, so a result shows which of the two was
    // asked. The fallback repeats, so one scanner can answer all the scans.
    auto answering = [](const char* source) {
        auto scanner = std::make_shared<ScriptedScanner>();
        ScanDiagnostics diagnostics;
        diagnostics.dataSource = source;
        scanner->setFallback(ScanResult::success({}, diagnostics));
        return scanner;
    };
    SourceSelectingScanner selecting(answering("lsof"), answering("native"));
    auto sourceOfNextScan = [&] { return selecting.scan({}).asSuccess()->diagnostics.dataSource; };

    EXPECT_EQ(sourceOfNextScan(), "native") << "no file";
    // "lsof" comes before nearly every value that should give "native", so that answer proves a
    // switch back rather than a choice left over from earlier. Spaces around the name are ignored
    // but case is not, and the last line leaves the key out altogether.
    const std::pair<const char*, const char*> cases[] = {
        {"scanSource=lsof", "lsof"},   {"scanSource=native", "native"},
        {"scanSource= lsof ", "lsof"}, {"scanSource=Lsof", "native"},
        {"scanSource=lsof", "lsof"},   {"scanSource=kernel", "native"},
        {"scanSource=lsof", "lsof"},   {"scanSource=", "native"},
        {"scanSource=lsof", "lsof"},   {"scanSource=1", "native"},
        {"scanSource=lsof", "lsof"},   {"scanSource=lsof, native", "native"},
        {"scanSource=lsof", "lsof"},   {"debugLogging=true", "native"},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        editLater(file, std::string("[General]\n") + line + "\n");
        EXPECT_EQ(sourceOfNextScan(), expected);
    }
}

// A scan writes a debug line per port. With debug logging off, 3,000 of them
// read the file once at most; an edit is still seen at the next line, read
// once, and so is a file replaced by another.
TEST(SettingsPreferences, DebugLinesReadTheFileOnlyWhenItChanged) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    editLater(file, "[General]\ndebugLogging=false\nrefreshInterval=10\n");
    LogCapture capture;
    setPreferences(std::make_shared<SettingsPreferences>(QString::fromStdString(file.string())));
    OpenCounter opens(file);
    // Without a working watch take() would return 0, and the upper bound below would pass with
    // nothing measured.
    ASSERT_TRUE(opens.valid());

    for (int i = 0; i < 3000; ++i) {
        Logger::scanner().debug("Parsed port %d", 1024 + i);
    }
    // Either 0 or 1 will do: the file may have been read before the counter was set up, and then
    // no line needs to open it.
    EXPECT_LE(opens.take(), 1);
    EXPECT_TRUE(capture.sink().messages("scanner", LogLevel::Debug).empty());

    editLater(file, "[General]\ndebugLogging=true\nrefreshInterval=10\n");
    opens.take(); // the edit's own
    for (int i = 0; i < 3000; ++i) {
        Logger::scanner().debug("Parsed port %d", 1024 + i);
    }
    // Exactly one: none would mean the edit went unnoticed, and more would mean that lines read an
    // unchanged file.
    EXPECT_EQ(opens.take(), 1);
    EXPECT_EQ(capture.sink().messages("scanner", LogLevel::Debug).size(), 3000u);

    // An editor that saves by writing a new file and renaming it over the
    // old one leaves the watched file behind: watch the new one.
    writeAtomically(file, "[General]\ndebugLogging=false\n");
    // Created after the write, so the writer's own open is not counted and needs no extra take().
    OpenCounter opensOfTheNewFile(file);
    ASSERT_TRUE(opensOfTheNewFile.valid());
    // Drops the 3,000 lines logged above, which would otherwise fail the check that none were
    // written.
    capture.sink().clear();
    for (int i = 0; i < 3000; ++i) {
        Logger::scanner().debug("Parsed port %d", 1024 + i);
    }
    EXPECT_EQ(opensOfTheNewFile.take(), 1);
    EXPECT_TRUE(capture.sink().messages("scanner", LogLevel::Debug).empty());
    // The replaced version had an interval of 10 and the new file has none, so no value may carry
    // over.
    EXPECT_FALSE(preferences()->doubleValue(PreferenceKeys::refreshInterval));
}

// Only a regular file (or a link to one) is read. A FIFO would block the
// read for good and a folder is no settings file: both read as no settings,
// so every default applies, and the log says so once however often the
// settings are read. The trap feeds a reader that got stuck on the FIFO, so
// a fault shows as a value read, not as a hang.
TEST(SettingsPreferences, OnlyARegularFileIsRead) {
    const std::string content = "[General]\nrefreshInterval=7\ndebugLogging=true\n";
    struct Case {
        const char* name;
        // Puts something at `file`, with `aside` for whatever a link points at.
        std::function<std::unique_ptr<FifoTrap>(const fs::path& file, const fs::path& aside)> make;
        std::optional<double> interval;
        bool complains;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&, const fs::path&) { return nullptr; }, {}, false},
        {"regular file",
         [&](const fs::path& file, const fs::path&) {
             std::ofstream(file) << content;
             return nullptr;
         },
         7.0, false},
        {"link to a regular file",
         [&](const fs::path& file, const fs::path& aside) {
             std::ofstream(aside) << content;
             fs::create_symlink(aside, file);
             return nullptr;
         },
         7.0, false},
        {"FIFO",
         [&](const fs::path& file, const fs::path&) {
             return std::make_unique<FifoTrap>(file, content);
         },
         {},
         true},
        {"link to a FIFO",
         [&](const fs::path& file, const fs::path& aside) {
             auto trap = std::make_unique<FifoTrap>(aside, content);
             fs::create_symlink(aside, file);
             return trap;
         },
         {},
         true},
        {"folder",
         [](const fs::path& file, const fs::path&) {
             fs::create_directory(file);
             return nullptr;
         },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "Berthline.conf";
        const std::unique_ptr<FifoTrap> trap = c.make(file, dir.path() / "elsewhere");
        ASSERT_TRUE(!trap || trap->made());
        LogCapture capture;
        SettingsPreferences prefs(QString::fromStdString(file.string()));
        for (int read = 0; read < 3; ++read) {
            EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), c.interval);
            EXPECT_EQ(prefs.boolValue(PreferenceKeys::debugLogging),
                      c.interval ? std::optional<bool>(true) : std::nullopt);
        }
        EXPECT_FALSE(trap && trap->sprung()) << "the FIFO was opened for reading";
        const std::vector<std::string> errors = capture.sink().messages("store", LogLevel::Error);
        ASSERT_EQ(errors.size(), c.complains ? 1u : 0u);
        if (c.complains) {
            EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find("using the default settings"), std::string::npos);
        }
        // A write (a tray check mark) goes only to a missing or regular file,
        // and never blocks on a FIFO.
        EXPECT_EQ(prefs.setBoolValue(PreferenceKeys::notifyOnStop, false), !c.complains);
        EXPECT_EQ(prefs.boolValue(PreferenceKeys::notifyOnStop),
                  c.complains ? std::nullopt : std::optional<bool>(false));
        EXPECT_FALSE(trap && trap->sprung()) << "the FIFO was opened by the write";
    }
}

// The file is checked again at each version: a FIFO put in place of the file
// while the program runs is left alone (said once), and a regular file put
// back is read at the next read.
TEST(SettingsPreferences, AFifoInPlaceOfTheFileMeansDefaultsUntilAFileIsBack) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    editLater(file, "[General]\nrefreshInterval=10\n");
    LogCapture capture;
    SettingsPreferences prefs(QString::fromStdString(file.string()));
    EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), 10.0);

    fs::remove(file);
    {
        FifoTrap trap(file, "[General]\nrefreshInterval=99\n");
        ASSERT_TRUE(trap.made());
        for (int read = 0; read < 3; ++read) {
            EXPECT_FALSE(prefs.doubleValue(PreferenceKeys::refreshInterval));
        }
        // Another reader of the same FIFO says nothing new.
        EXPECT_FALSE(SettingsPreferences(QString::fromStdString(file.string()))
                         .doubleValue(PreferenceKeys::refreshInterval));
        EXPECT_FALSE(trap.sprung());
        EXPECT_EQ(capture.sink().messages("store", LogLevel::Error).size(), 1u);
    }
    fs::remove(file);
    // Of another length: QSettings keeps a parsed copy per path and trusts
    // it while the size and the millisecond of the last change agree.
    editLater(file, "[General]\nrefreshInterval=2\n");
    EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), 2.0);
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Error).size(), 1u);
}

// The file read is the one QSettings keeps in its native format for
// organisation and application "Berthline": under $XDG_CONFIG_HOME (a
// relative one taken from the working folder, as QSettings takes it), else
// under ~/.config.
TEST(SettingsPreferences, TheFileFollowsXdgConfigHome) {
    TempDir dir;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.path());
    qputenv("HOME", QByteArray::fromStdString((dir.path() / "home").string()));
    const std::pair<const char*, fs::path> cases[] = {
        {"", dir.path() / "home/.config/Berthline/Berthline.conf"},
        {"/nowhere/config", "/nowhere/config/Berthline/Berthline.conf"},
        {"relative/config", dir.path() / "relative/config/Berthline/Berthline.conf"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        if (*value) {
            qputenv("XDG_CONFIG_HOME", value);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(settingsFilePath().toStdString(), expected.string());
        EXPECT_EQ(SettingsPreferences().fileName(), settingsFilePath());
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("HOME", oldHome);
    fs::current_path(oldCwd);
}

TEST(SettingsPreferences, HiddenServersReadAsAListWithBadValuesAsNone) {
    struct Case {
        const char* line;
        std::optional<std::vector<std::string>> list;
        std::vector<std::string> hidden; // what the list hides, in stored form
    };
    using List = std::vector<std::string>;
    const Case cases[] = {
        {"hiddenServers=port:5432, project:storefront",
         List{"port:5432", "project:storefront"},
         {"port:5432", "project:storefront"}},
        {"hiddenServers=port:5432", List{"port:5432"}, {"port:5432"}},
        {"hiddenServers=\"project:store, front\", port:1",
         List{"project:store, front", "port:1"},
         {"project:store, front", "port:1"}},
        {"hiddenServers=", List{}, {}},
        {"hiddenServers=@Invalid()", std::nullopt, {}},
        {"hiddenServers=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)", std::nullopt, {}}, // an int
        {"hiddenServers=@Variant(garbage)", std::nullopt, {}},
        {"hiddenServers=5432", List{"5432"}, {}},
        {"hiddenServers=true", List{"true"}, {}},
        {"hiddenServers=port:0, port:70000, , server:1, port:80, port:80",
         List{"port:0", "port:70000", "", "server:1", "port:80", "port:80"},
         {"port:80"}},
        {"\x01\xff[[[not ini", std::nullopt, {}},
    };
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    SettingsPreferences prefs(QString::fromStdString(file.string()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        editLater(file, std::string("[General]\n") + c.line + "\n");
        EXPECT_EQ(prefs.stringListValue(PreferenceKeys::hiddenServers), c.list);
        EXPECT_EQ(HiddenServers::fromPreferences(prefs).toStrings(), c.hidden);
    }
}

TEST(SettingsPreferences, AWrittenListReadsBackAndKeepsTheOtherKeys) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
    std::ofstream(file) << "[General]\nrefreshInterval=10\n";
    SettingsPreferences prefs(QString::fromStdString(file.string()));
    EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), 10.0);
    // Edited by hand after the last read, and written over by the program.
    editLater(file, "[General]\nrefreshInterval=30\n");
    const std::vector<std::string> items = {"port:5432", "project:store, front", "project:@x",
                                            "project: padded "};
    ASSERT_TRUE(prefs.setStringListValue(PreferenceKeys::hiddenServers, items));
    EXPECT_EQ(prefs.stringListValue(PreferenceKeys::hiddenServers), items);
    EXPECT_EQ(prefs.doubleValue(PreferenceKeys::refreshInterval), 30.0);
    // Another reader of the same file sees it as written.
    SettingsPreferences other(QString::fromStdString(file.string()));
    EXPECT_EQ(other.stringListValue(PreferenceKeys::hiddenServers), items);
    // One item reads back as one item.
    ASSERT_TRUE(prefs.setStringListValue(PreferenceKeys::hiddenServers, {"project:a, b"}));
    EXPECT_EQ(other.stringListValue(PreferenceKeys::hiddenServers),
              std::vector<std::string>{"project:a, b"});
    // None: the key goes.
    ASSERT_TRUE(prefs.setStringListValue(PreferenceKeys::hiddenServers, {}));
    EXPECT_EQ(other.stringListValue(PreferenceKeys::hiddenServers), std::nullopt);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("hiddenServers"), std::string::npos) << text;
}
