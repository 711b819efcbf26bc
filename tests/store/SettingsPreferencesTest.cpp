#include "store/SettingsPreferences.h"
#include "enrichment/SourceSelectingScanner.h"
#include "store/PortStore.h"
#include "store/ScriptedScanner.h"

#include "support/CapturingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace berthline;
using namespace berthline::test;
namespace fs = std::filesystem;

namespace {

void writeAtomically(const fs::path& file, const std::string& content) {
    const fs::path temp = file.string() + ".new";
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << content;
    fs::rename(temp, file);
}

// Writes `content` stamped one second after the file's previous version, as
// an edit made a moment later would be.
void editLater(const fs::path& file, const std::string& content) {
    const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type{};
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    if (before != fs::file_time_type{}) {
        fs::last_write_time(file, before + std::chrono::seconds(1));
    }
}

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

    LogCapture capture;
    installSettingsPreferences();
    fs::create_directories(file.parent_path());
    editLater(file, "[General]\ndebugLogging=false\nrefreshInterval=abc\n");
    Logger::store().debug("hidden");
    PortStore store(std::make_shared<ScriptedScanner>(), nullptr);
    EXPECT_EQ(store.effectiveInterval(), 5.0) << "a bad value falls back";

    editLater(file, "[General]\ndebugLogging=true\nrefreshInterval=30\n");
    Logger::store().debug("shown");
    EXPECT_EQ(store.effectiveInterval(), 30.0);
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Debug), std::vector<std::string>{"shown"});
    fs::remove(file);
}

TEST(SettingsPreferences, ReadsFromSeveralThreadsWhileTheFileIsReplaced) {
    TempDir dir;
    const fs::path file = dir.path() / "Berthline.conf";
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
