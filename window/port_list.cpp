#include "window/port_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace window {

namespace {

QString Shown(const QString& path, const QString& description) {
    return description.isEmpty() ? path : path + QStringLiteral(" — ") + description;
}

}  // namespace

std::vector<TPortChoice> AvailablePorts(const QString& byIdFolder) {
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    const auto descriptionOf = [&](const QString& device) {
        for (const QSerialPortInfo& info : system)
            if (info.systemLocation() == device) return info.description();
        return QString();
    };
    std::vector<TPortChoice> ports;
    // A stable name is a link to the device of the moment; it is offered, and opened, as it is.
    const QDir byId(byIdFolder);
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink()) continue;
        const QString device = link.canonicalFilePath();
        if (device.isEmpty()) continue;  // dangling: the adapter is gone
        QString description = descriptionOf(device);
        if (description.isEmpty()) description = QFileInfo(device).fileName();
        ports.push_back({link.absoluteFilePath(), Shown(link.absoluteFilePath(), description)});
    }
    for (const QSerialPortInfo& info : system)
        ports.push_back({info.systemLocation(), Shown(info.systemLocation(), info.description())});
    return ports;
}

}  // namespace window
