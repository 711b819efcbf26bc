#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace berthline {

enum class Links { Follow, Refuse };

// The content of the regular file at `path`, at most `limit` bytes; nothing
// when it is missing, larger, or not a regular file. Anything but a regular
// file is not opened at all, and the open never blocks: it is made with
// O_NONBLOCK and the type is then checked again on the descriptor
// itself, so a FIFO (or a link to one) put where a file was expected is
// refused at once instead of waiting for a writer that never comes, and a
// file swapped in between a check and the open cannot slip past.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, Links links);

} // namespace berthline
