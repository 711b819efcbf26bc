#pragma once

#include "scanning/Preferences.h"

#include <QString>

namespace berthline {

// The user's settings from QSettings: organization and application
// "Berthline" in the native format (~/.config/Berthline/Berthline.conf), or an
// INI file at a given path. Every read opens the file afresh, so an edit made
// while the program runs is seen at the next read, and reads from several
// threads never share a QSettings object. A value of the wrong kind reads as
// absent, so the caller's default applies.
class SettingsPreferences final : public Preferences {
public:
    SettingsPreferences();
    explicit SettingsPreferences(QString iniFilePath);

    // true/false (any case) or 1/0; anything else is absent.
    std::optional<bool> boolValue(const std::string& key) const override;
    // A finite number written in the C locale; anything else is absent.
    std::optional<double> doubleValue(const std::string& key) const override;
    // Text as written (QSettings trims it); a list or a number is absent.
    std::optional<std::string> stringValue(const std::string& key) const override;

    // The file the settings are read from.
    QString fileName() const;

private:
    QString _iniFilePath; // empty: the native location
};

// Makes the settings file the source of the core's preferences.
void installSettingsPreferences();

} // namespace berthline
