#pragma once

#include "scanning/Preferences.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>

class QSettings;

namespace berthline {

// The user's settings from QSettings: organization and application
// "Berthline" in the native format (~/.config/Berthline/Berthline.conf), or an
// INI file at a given path. One QSettings object, shared by every thread under
// a lock, serves the reads; each read first compares the file's inode, size
// and modification time with those of the last read and opens the file again
// only when they differ. An edit made while the program runs is thus seen at
// the next read, and a read of an unchanged file costs one stat. A value of
// the wrong kind reads as absent, so the caller's default applies.
class SettingsPreferences final : public Preferences {
public:
    SettingsPreferences();
    explicit SettingsPreferences(QString iniFilePath);
    ~SettingsPreferences() override;
    SettingsPreferences(const SettingsPreferences&) = delete;
    SettingsPreferences& operator=(const SettingsPreferences&) = delete;

    // true/false (any case) or 1/0; anything else is absent.
    std::optional<bool> boolValue(const std::string& key) const override;
    // A finite number written in the C locale; anything else is absent.
    std::optional<double> doubleValue(const std::string& key) const override;
    // Text as written (QSettings trims it); a list or a number is absent.
    std::optional<std::string> stringValue(const std::string& key) const override;

    // A list as QSettings writes it, or one text as a list of one (how a
    // list of one reads back); a number or any other kind is absent.
    std::optional<std::vector<std::string>> stringListValue(const std::string& key) const override;
    // Written as QSettings writes a list and flushed at once; false when the
    // file could not be written.
    bool setStringListValue(const std::string& key, const std::vector<std::string>& value) override;

    // The file the settings are read from.
    QString fileName() const;

private:
    // What a stat of the file says about its version; a missing file is
    // all zero.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedSeconds = 0;
        long modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QByteArray& path);

    QVariant readValue(const std::string& key) const;

    QString _iniFilePath; // empty: the native location
    mutable std::mutex _lock;
    mutable std::unique_ptr<QSettings> _settings; // opened at the first read
    mutable QByteArray _path;                     // the file, encoded for stat
    mutable FileStamp _stamp;                     // of the file _settings read
};

// Makes the settings file the source of the core's preferences.
void installSettingsPreferences();

} // namespace berthline
