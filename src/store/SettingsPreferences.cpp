#include "store/SettingsPreferences.h"

#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <cmath>
#include <memory>

namespace berthline {

namespace {

const QString kOrganization = QStringLiteral("Berthline");
const QString kApplication = QStringLiteral("Berthline");

std::unique_ptr<QSettings> openSettings(const QString& iniFilePath) {
    // A new QSettings re-reads the file when its size or time stamp changed
    // since the last read in this process; a long-lived one would not.
    if (iniFilePath.isEmpty()) {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           kOrganization, kApplication);
    }
    return std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat);
}

QVariant readValue(const QString& iniFilePath, const std::string& key) {
    return openSettings(iniFilePath)->value(QString::fromStdString(key));
}

} // namespace

SettingsPreferences::SettingsPreferences() = default;

SettingsPreferences::SettingsPreferences(QString iniFilePath)
    : _iniFilePath(std::move(iniFilePath)) {}

QString SettingsPreferences::fileName() const {
    return openSettings(_iniFilePath)->fileName();
}

std::optional<bool> SettingsPreferences::boolValue(const std::string& key) const {
    const QVariant value = readValue(_iniFilePath, key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            return false;
        }
        return std::nullopt;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qlonglong number = value.toLongLong();
        if (number == 0 || number == 1) {
            return number == 1;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> SettingsPreferences::doubleValue(const std::string& key) const {
    const QVariant value = readValue(_iniFilePath, key);
    double number = 0;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // The file is written by hand as often as by a tool: "2.5" and " 10 "
        // count, "2,5" and "ten" do not, whatever the user's locale.
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        break;
    default:
        return std::nullopt;
    }
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> SettingsPreferences::stringValue(const std::string& key) const {
    const QVariant value = readValue(_iniFilePath, key);
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value.toString().toStdString();
    default:
        return std::nullopt;
    }
}

void installSettingsPreferences() {
    setPreferences(std::make_shared<SettingsPreferences>());
}

} // namespace berthline
