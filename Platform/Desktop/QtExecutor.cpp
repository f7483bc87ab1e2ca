/*
 * Runs Asio work on Qt's GUI thread by wrapping each task in a custom event posted to one receiver
 * object living on that thread. installQtMainThreadExecutor creates that receiver once and
 * registers QtExecutor as the main-thread executor. postToGuiThread may then post from any thread,
 * and the receiver runs each task when the event loop delivers it. The receiver pointer is shared
 * atomically and cleared when the receiver is destroyed.
 */
#include "Platform/Desktop/QtExecutor.hpp"

#include "Platform/Async/MainThread.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <stdexcept>

namespace platform::desktop {

namespace {

// Registered once, so the receiver can tell its own events from Qt's.
const QEvent::Type taskEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class TaskEvent final : public QEvent {
public:
    explicit TaskEvent(std::unique_ptr<detail::QtTask> t) : QEvent(taskEventType), task(std::move(t)) {}
    std::unique_ptr<detail::QtTask> task;
};

class TaskReceiver final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == taskEventType) {
            // Moving the task out ties its lifetime to this call, not the event.
            auto task = std::move(static_cast<TaskEvent*>(e)->task);
            if (task) {
                task->run();
            }
            return true;
        }
        return QObject::event(e);
    }
};

std::atomic<TaskReceiver*> receiver{nullptr};

} // namespace

QtExecutionContext& QtExecutionContext::instance() {
    static QtExecutionContext context;
    return context;
}

namespace detail {

void postToGuiThread(std::unique_ptr<QtTask> task) {
    TaskReceiver* target = receiver.load();
    // Posting after the receiver is destroyed throws here.
    if (!target) {
        throw std::logic_error("the Qt main-thread executor is not installed");
    }
    QCoreApplication::postEvent(target, new TaskEvent(std::move(task)));
}

bool isGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace detail

void installQtMainThreadExecutor() {
    if (!QCoreApplication::instance()) {
        throw std::logic_error("installQtMainThreadExecutor needs a QApplication");
    }
    // A repeated install keeps the existing receiver and only sets the executor again.
    if (!receiver.load()) {
        auto* target = new TaskReceiver;
        // Thread affinity decides which loop delivers posted events.
        target->moveToThread(QCoreApplication::instance()->thread());
        // Lives as long as the application object; deleted with it.
        target->setParent(QCoreApplication::instance());
        receiver.store(target);
        // Clearing the pointer makes later posts throw instead of reaching a deleted object.
        QObject::connect(target, &QObject::destroyed, [] { receiver.store(nullptr); });
    }
    platform::MainThread::setExecutor(asio::any_io_executor(QtExecutor{}));
}

} // namespace platform::desktop
