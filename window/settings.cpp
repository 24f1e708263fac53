/*
 * Keeps two strings from one run to the next, the last port and the last folder, in a per-user
 * settings file. Each read or write opens the file afresh and checks its status, and a remembered
 * value is tested against the machine before it is handed back.
 */
#include "window/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "platform/serial_port.h"

namespace window {

namespace {

// Renaming a key loses what earlier runs stored under it.
const char* const kPortKey = "port/dernier";
const char* const kFolderKey = "fichiers/dossier";

void Warn(const QSettings& s, const char* what) {
    qWarning("tarnvale : fichier de réglages %s, ignoré : %s", what, qPrintable(s.fileName()));
}

// A value of the settings file, or nothing when the file cannot be read.
QString Read(const char* key) {
    // Write must use the same format, scope and names, or it would fill another file.
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarnvale"), QStringLiteral("tarnvale"));
    if (s.status() != QSettings::NoError) {
        Warn(s, "illisible");
        return {};
    }
    return s.value(QLatin1String(key)).toString();
}

void Write(const char* key, const QString& value) {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarnvale"), QStringLiteral("tarnvale"));
    // A broken file is left alone rather than replaced by one that has lost the rest.
    if (s.status() != QSettings::NoError) {
        Warn(s, "illisible");
        return;
    }
    s.setValue(QLatin1String(key), value);
    // setValue only changes the copy in memory; sync writes it now, so that the status below can
    // tell of a failure.
    s.sync();
    if (s.status() != QSettings::NoError) Warn(s, "impossible à écrire");
}

}  // namespace

void RememberPort(const QString& port) {
    Write(kPortKey, port);
}

bool PortStillExists(const QString& name) {
    // These two names count as present without a look at the device.
    if (name == QLatin1String("COM1") || name == QLatin1String("COM2")) return true;
    const QString path = QString::fromStdString(platform::SerialPort::DevicePath(name.toStdString()));
    return !path.isEmpty() && QFileInfo::exists(path);
}

std::optional<QString> RememberedPort() {
    const QString port = Read(kPortKey);
    // A missing key and an unreadable file both come back as an empty string.
    if (port.isEmpty() || !PortStillExists(port)) return std::nullopt;
    return port;
}

void RememberFolder(const QString& folder) {
    Write(kFolderKey, folder);
}

QString RememberedFolder() {
    const QString folder = Read(kFolderKey);
    // The empty test is needed: QDir takes an empty path for the current directory, which exists.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

}  // namespace window
