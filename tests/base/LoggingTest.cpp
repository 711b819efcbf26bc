/*
 * Checks what reaches the log sink: which lines pass the debug setting, the category and subsystem
 * they carry, and that long or concurrent messages arrive complete. Most tests hold a LogCapture,
 * log through the shared Logger objects and then read the records back. The last one drops the
 * custom sink and reads standard error instead.
 */
#include "base/Logger.h"
#include "base/Preferences.h"

#include "support/CapturingLogSink.h"

#include <gtest/gtest.h>

#include <thread>

using namespace berthline;

TEST(Logging, DebugLinesFollowTheSettingAtEachLine) {
    test::LogCapture capture;
    const Logger& log = Logger::scanner();

    log.debug("first %d", 1); // absent: off
    capture.setDebugLogging(true);
    log.debug("second %s", "on"); // switched on between two lines
    capture.setDebugLogging(false);
    log.debug("third"); // and off again
    capture.prefs().remove(PreferenceKeys::debugLogging);
    log.info("info %hu", static_cast<unsigned short>(8080)); // never gated
    log.error("error %ld", 3L);

    auto records = capture.sink().records();
    // Of five calls, the first and third debug lines are dropped, which leaves three records. The
    // assertion ends the test here on a mismatch, before the indexing below could run past the
    // end.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "second on");
    EXPECT_EQ(records[0].level, LogLevel::Debug);
    EXPECT_EQ(records[1].message, "info 8080");
    EXPECT_EQ(records[1].level, LogLevel::Info);
    EXPECT_EQ(records[2].message, "error 3");
    EXPECT_EQ(records[2].level, LogLevel::Error);
    for (const auto& r : records) {
        EXPECT_EQ(r.category, "scanner");
        EXPECT_EQ(r.subsystem, kFallbackLogSubsystem);
    }
}

TEST(Logging, FourCategoriesAndTheSubsystem) {
    test::LogCapture capture;
    Logger::scanner().info("a");
    Logger::store().info("b");
    Logger::lifecycle().info("c");
    Logger::shell().info("d");
    setLogSubsystem("org.example.Berthline");
    Logger::store().info("e");
    // The subsystem is shared by the whole process, so it is put back to the fallback before other
    // tests look at it.
    setLogSubsystem("");

    auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].category, "scanner");
    EXPECT_EQ(records[1].category, "store");
    EXPECT_EQ(records[2].category, "lifecycle");
    EXPECT_EQ(records[3].category, "shell");
    EXPECT_EQ(records[4].subsystem, "org.example.Berthline");
    EXPECT_EQ(logSubsystem(), "Quaymark") << "an empty id falls back";
}

TEST(Logging, LongMessagesAreNotCut) {
    test::LogCapture capture;
    // 5000 characters is meant to outgrow a fixed formatting buffer; comparing the whole message
    // shows a cut at any point.
    const std::string longText(5000, 'z');
    Logger::shell().error("Process timed out: %s", longText.c_str());
    ASSERT_EQ(capture.sink().records().size(), 1u);
    EXPECT_EQ(capture.sink().records()[0].message, "Process timed out: " + longText);
}

TEST(Logging, ConcurrentFirstUseAndWritesAreSafe) {
    test::LogCapture capture;
    capture.setDebugLogging(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The loop counter is captured by value, because it goes on changing while the threads
        // run.
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                Logger::scanner().debug("t%d i%d", t, i);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Eight threads with 100 lines each give 800 records; fewer would mean that a write was lost.
    EXPECT_EQ(capture.sink().records().size(), 800u);
}

TEST(Logging, DefaultSinkWritesWithoutAJournal) {
    // With no journal socket reachable the line goes to standard error.
    testing::internal::CaptureStderr();
    // A null sink selects the default one, which this test is about.
    setLogSink(nullptr);
    Logger::lifecycle().info("fallback line %d", 42);
    std::string err = testing::internal::GetCapturedStderr();
    // This comes after the capture has ended, so standard error is already restored when the skip
    // leaves the test early.
    if (::access("/run/systemd/journal/socket", F_OK) == 0) {
        GTEST_SKIP() << "a journal is reachable here; the line went there";
    }
    EXPECT_NE(err.find("fallback line 42"), std::string::npos) << err;
    EXPECT_NE(err.find("lifecycle"), std::string::npos) << err;
}
