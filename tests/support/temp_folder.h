// A fresh folder under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>

#include <QString>

class TempFolder {
public:
    explicit TempFolder(const char* prefix = "tarnvale-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A path inside it, as Qt takes it.
    QString File(const std::string& name) const { return QString::fromStdString((path_ / name).string()); }
    bool Empty() const { return std::filesystem::is_empty(path_); }

private:
    std::filesystem::path path_;
};
