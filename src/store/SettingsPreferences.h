#pragma once

#include "scanning/Preferences.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>

class QSettings;

namespace berthline {

// The user's settings file: $XDG_CONFIG_HOME/Berthline/Berthline.conf, or
// ~/.config/Berthline/Berthline.conf (where QSettings keeps organization and
// application "Berthline" in its native format).
QString settingsFilePath();

// Whether the settings file at `path` (links followed) may be handed to
// QSettings: it is missing or a regular file. QSettings opens the file with a
// blocking open, so a FIFO there would hang whoever reads the settings, and a
// folder or a device is no settings file either. stat alone tells, and never
// blocks.
bool isUsableSettingsFile(const QString& path);

// The user's settings from QSettings: the settings file above, read as INI
// (the native format's own), or an INI file at a given path. One QSettings
// object, shared by every thread under a lock, serves the reads; each read
// first compares the file's type, inode, size and modification time with
// those of the last read and opens the file again only when they differ. An
// edit made while the program runs is thus seen at the next read, and a read
// of an unchanged file costs one stat. A value of the wrong kind reads as
// absent, so the caller's default applies. A path that holds anything but a
// regular file (a FIFO, a folder) is never opened: every value reads as
// absent, so the defaults apply, and the log says so once for that file.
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
    // Written as true or false and flushed at once; false when the file
    // could not be written.
    bool setBoolValue(const std::string& key, bool value) override;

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
        mode_t type = 0; // st_mode & S_IFMT
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedSeconds = 0;
        long modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QByteArray& path);

    QVariant readValue(const std::string& key) const;
    // Applies `change` to the file as it is now and writes it out; false when
    // the file is no regular file or could not be written.
    bool write(const std::function<void(QSettings&)>& change);

    const QString _filePath;
    const QByteArray _path; // the file, encoded for stat
    mutable std::mutex _lock;
    mutable bool _read = false;                   // _stamp is from a read
    mutable std::unique_ptr<QSettings> _settings; // none while the file is unusable
    mutable FileStamp _stamp;                     // of the file _settings read
};

// Makes the settings file the source of the core's preferences.
void installSettingsPreferences();

} // namespace berthline
