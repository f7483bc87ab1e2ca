#pragma once

// A short question put to a desktop tool (xdg-mime and the like) as a child process, answered through the
// event loop of the asking object's thread, so that a slow tool never holds that thread up.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace platform::desktop {

// Starts `program` with `arguments`. `done` gets its standard output when it exits normally with status 0,
// nothing when it cannot start, fails, or outlives `timeout` (it is then killed). `done` runs at most once,
// on `context`'s thread, and never once `context` is gone (which ends the child too).
void runChildQuery(QObject* context, const QString& program, const QStringList& arguments,
                   std::chrono::milliseconds timeout, std::function<void(std::optional<QByteArray>)> done);

} // namespace platform::desktop
