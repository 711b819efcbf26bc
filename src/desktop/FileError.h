#pragma once

#include <QString>

#include <optional>

namespace berthline {

// What went wrong with a file, in words a user can read.
struct FileError {
    QString description;
    bool operator==(const FileError&) const = default;
};

// Empty on success.
using FileFailure = std::optional<FileError>;

} // namespace berthline
