#pragma once

// The main window: the Storage Servers sidebar beside the detail screen of the selected entry, the
// "Send Feedback" toolbar button and the Help menu's "Send Feedback…". The window owns the one
// environment of the process.

#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSplitter;
class QStackedWidget;

namespace manager {

class StorageServersListView;

class ManagerRootView : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char* windowTitleText = "Vantorix Manager";
    static constexpr const char* placeholderText = "No Storage Server Selected";
    static constexpr const char* feedbackButtonText = "Send Feedback";
    static constexpr const char* feedbackMenuText = "Send Feedback\u2026";
    static constexpr int minimumWidthPoints = 560;
    static constexpr int minimumHeightPoints = 520;

    // Makes the detail screen of one entry (the production form builds a StorageServerDetailView).
    using MakeDetail = std::function<QWidget*(const nvr::StorageServerDescriptor&, ManagerEnvironment&)>;
    static MakeDetail productionDetail();

    explicit ManagerRootView(std::unique_ptr<ManagerEnvironment> env, MakeDetail makeDetail = productionDetail(),
                             QWidget* parent = nullptr);
    ~ManagerRootView() override;

    ManagerEnvironment& env() const { return *env_; }
    StorageServersListView* sidebar() const { return sidebar_; }
    // The detail screen shown now, or null while the placeholder is up.
    QWidget* detail() const { return detail_; }
    QLabel* placeholder() const { return placeholder_; }

    // The toolbar button: hands the environment's daemon client to the feedback window, then shows it.
    void sendFeedbackFromToolbar();
    // Another start of the program asked to open a link (not examined): bring the window forward, reload the
    // list and select the first entry when nothing is selected.
    void openURL();

private:
    void showSelection();

    std::unique_ptr<ManagerEnvironment> env_;
    MakeDetail makeDetail_;
    StorageServersListView* sidebar_ = nullptr;
    QStackedWidget* detailColumn_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* detail_ = nullptr;
    std::optional<platform::Uuid> detailID_;
};

} // namespace manager
