#include "store/SettingsPreferences.h"

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace berthline {

namespace {

const QString kOrganization = QStringLiteral("Berthline");
const QString kApplication = QStringLiteral("Berthline");

std::unique_ptr<QSettings> openSettings(const QString& iniFilePath) {
    auto settings = iniFilePath.isEmpty()
                        ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                      kOrganization, kApplication)
                        : std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat);
    // Read from any thread under the owner's lock, and often made on a scan's
    // worker thread that ends long before the object does: tie it to none.
    settings->moveToThread(nullptr);
    return settings;
}

} // namespace

SettingsPreferences::SettingsPreferences() = default;

SettingsPreferences::SettingsPreferences(QString iniFilePath)
    : _iniFilePath(std::move(iniFilePath)) {}

SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::fileName() const {
    std::lock_guard lock(_lock);
    return _settings ? _settings->fileName() : openSettings(_iniFilePath)->fileName();
}

SettingsPreferences::FileStamp SettingsPreferences::stampOf(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        return {};
    }
    return FileStamp{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     st.st_mtim.tv_nsec};
}

QVariant SettingsPreferences::readValue(const std::string& key) const {
    std::lock_guard lock(_lock);
    if (!_settings) {
        _settings = openSettings(_iniFilePath);
        _path = QFile::encodeName(_settings->fileName());
        _stamp = stampOf(_path);
    } else if (const FileStamp now = stampOf(_path); now != _stamp) {
        // Another version of the file (edited, replaced, created or
        // removed): let go of the old object first, so that the new one
        // reads the file instead of sharing the old one's parsed copy.
        _settings.reset();
        _settings = openSettings(_iniFilePath);
        _stamp = now;
    }
    return _settings->value(QString::fromStdString(key));
}

std::optional<std::vector<std::string>>
SettingsPreferences::stringListValue(const std::string& key) const {
    const QVariant value = readValue(key);
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // An empty value is an empty list; a list of one is written as its
        // one text.
        const QString text = value.toString();
        if (text.isEmpty()) {
            return std::vector<std::string>{};
        }
        return std::vector<std::string>{text.toStdString()};
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        std::vector<std::string> items;
        for (const QVariant& item : value.toList()) {
            if (item.typeId() != QMetaType::QString && item.typeId() != QMetaType::QByteArray) {
                return std::nullopt;
            }
            items.push_back(item.toString().toStdString());
        }
        return items;
    }
    default:
        return std::nullopt;
    }
}

bool SettingsPreferences::setStringListValue(const std::string& key,
                                             const std::vector<std::string>& value) {
    std::lock_guard lock(_lock);
    // A fresh object on the file as it is now, so that the write keeps
    // whatever was edited since the last read (by hand, or by the other of
    // the tray program and the command line).
    _settings.reset();
    _settings = openSettings(_iniFilePath);
    _path = QFile::encodeName(_settings->fileName());
    if (value.empty()) {
        _settings->remove(QString::fromStdString(key));
    } else {
        QStringList list;
        for (const std::string& item : value) {
            list.append(QString::fromStdString(item));
        }
        _settings->setValue(QString::fromStdString(key), list);
    }
    _settings->sync();
    _stamp = stampOf(_path);
    return _settings->status() == QSettings::NoError;
}

std::optional<bool> SettingsPreferences::boolValue(const std::string& key) const {
    const QVariant value = readValue(key);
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
    const QVariant value = readValue(key);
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
    const QVariant value = readValue(key);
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
