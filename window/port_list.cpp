#include "window/port_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include "platform/serial_port.h"

namespace window {

namespace {

QString Shown(const QString& path, const QString& description) {
    return description.isEmpty() ? path : path + QStringLiteral(" — ") + description;
}

// The device a name leads to: COM1 is /dev/ttyS0, a link is where it points. A name that
// leads nowhere yet stands for itself.
QString DeviceOf(const QString& name) {
    const QString path = QString::fromStdString(platform::SerialPort::DevicePath(name.toStdString()));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

}  // namespace

std::vector<TPortChoice> AvailablePorts(const QStringList& fixed, const QString& byIdFolder,
                                        const std::vector<TSystemPort>& system) {
    const auto descriptionOf = [&](const QString& device) {
        for (const TSystemPort& port : system)
            if (port.Path == device) return port.Description;
        return QString();
    };
    QStringList named;  // the devices already in the box
    for (const QString& item : fixed) named << DeviceOf(item);
    std::vector<TPortChoice> ports;
    // A stable name is a link to the device of the moment; it is offered, and opened, as it is.
    const QDir byId(byIdFolder);
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink()) continue;
        const QString device = link.canonicalFilePath();
        if (device.isEmpty()) continue;  // dangling: the adapter is gone
        if (named.contains(device)) continue;
        QString description = descriptionOf(device);
        if (description.isEmpty()) description = QFileInfo(device).fileName();
        ports.push_back({link.absoluteFilePath(), Shown(link.absoluteFilePath(), description)});
    }
    for (const TSystemPort& port : system) {
        if (named.contains(DeviceOf(port.Path))) continue;
        ports.push_back({port.Path, Shown(port.Path, port.Description)});
    }
    return ports;
}

std::vector<TPortChoice> AvailablePorts(const QStringList& fixed) {
    std::vector<TSystemPort> system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        system.push_back({info.systemLocation(), info.description()});
    return AvailablePorts(fixed, QStringLiteral("/dev/serial/by-id"), system);
}

}  // namespace window
