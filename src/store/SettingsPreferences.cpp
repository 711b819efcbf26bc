#include "store/SettingsPreferences.h"

#include "scanning/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace berthline {

namespace {

std::unique_ptr<QSettings> openSettings(const QString& path) {
    // The INI reader is the native format's own; given the path, QSettings
    // reads that one file and no fallback (~/.config/Berthline.conf, the
    // system folders), each of which it would open without a check.
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Read from any thread under the owner's lock, and often made on a scan's
    // worker thread that ends long before the object does: tie it to none.
    settings->moveToThread(nullptr);
    return settings;
}

const char* typeName(mode_t type) {
    switch (type) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFDIR:
        return "a folder";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    default:
        return "something else";
    }
}

// Says once that a settings file is not used: once for as long as the same
// thing stands at the same path, however many readers meet it. Returns the
// line to log, so that it is written outside the reader's lock.
std::optional<std::string> complaintAbout(const QByteArray& path, dev_t device, ino_t inode,
                                          mode_t type) {
    static std::mutex lock;
    static std::string lastPath;
    static dev_t lastDevice = 0;
    static ino_t lastInode = 0;
    std::lock_guard guard(lock);
    if (lastPath == path.toStdString() && lastDevice == device && lastInode == inode) {
        return std::nullopt;
    }
    lastPath = path.toStdString();
    lastDevice = device;
    lastInode = inode;
    return std::string(typeName(type));
}

} // namespace

QString settingsFilePath() {
    // Where QSettings puts the native file, a relative $XDG_CONFIG_HOME
    // taken from the working folder as it does.
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/Berthline/Berthline.conf"))
        .absoluteFilePath();
}

bool isUsableSettingsFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(st.st_mode);
}

SettingsPreferences::SettingsPreferences()
    : SettingsPreferences(settingsFilePath()) {}

SettingsPreferences::SettingsPreferences(QString iniFilePath)
    : _filePath(std::move(iniFilePath))
    , _path(QFile::encodeName(_filePath)) {}

SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::fileName() const {
    return _filePath;
}

SettingsPreferences::FileStamp SettingsPreferences::stampOf(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        return {};
    }
    return FileStamp{st.st_mode & S_IFMT,
                     st.st_dev,
                     st.st_ino,
                     st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     st.st_mtim.tv_nsec};
}

QVariant SettingsPreferences::readValue(const std::string& key) const {
    std::optional<std::string> complaint;
    QVariant value;
    {
        std::lock_guard lock(_lock);
        if (const FileStamp now = stampOf(_path); !_read || now != _stamp) {
            // Another version of the file (edited, replaced, created or
            // removed): let go of the old object first, so that the new one
            // reads the file instead of sharing the old one's parsed copy.
            _settings.reset();
            _stamp = now;
            _read = true;
            // Missing (all zero) or a regular file: QSettings may read it.
            if (now.type == 0 || now.type == S_IFREG) {
                _settings = openSettings(_filePath);
            } else {
                complaint = complaintAbout(_path, now.device, now.inode, now.type);
            }
        }
        if (_settings) {
            value = _settings->value(QString::fromStdString(key));
        }
    }
    if (complaint) {
        Logger::store().error("The settings file %s is %s, not a regular file; using the "
                              "default settings",
                              _path.constData(), complaint->c_str());
    }
    return value;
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
    return write([&](QSettings& settings) {
        if (value.empty()) {
            settings.remove(QString::fromStdString(key));
            return;
        }
        QStringList list;
        for (const std::string& item : value) {
            list.append(QString::fromStdString(item));
        }
        settings.setValue(QString::fromStdString(key), list);
    });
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

bool SettingsPreferences::setBoolValue(const std::string& key, bool value) {
    return write(
        [&](QSettings& settings) { settings.setValue(QString::fromStdString(key), value); });
}

bool SettingsPreferences::write(const std::function<void(QSettings&)>& change) {
    std::lock_guard lock(_lock);
    // A fresh object on the file as it is now, so that the write keeps
    // whatever was edited since the last read (by hand, or by the other of
    // the tray program and the command line). Only a missing or regular file
    // is opened: a FIFO there would block the write for good.
    _settings.reset();
    const FileStamp now = stampOf(_path);
    _read = true;
    if (now.type != 0 && now.type != S_IFREG) {
        _stamp = now;
        return false;
    }
    _settings = openSettings(_filePath);
    change(*_settings);
    _settings->sync();
    _stamp = stampOf(_path);
    return _settings->status() == QSettings::NoError;
}

void installSettingsPreferences() {
    setPreferences(std::make_shared<SettingsPreferences>());
}

} // namespace berthline
