#pragma once

// The box on this computer's detail screen that offers the Pellucam viewer app: its store page, and starting
// it once it is installed. Whether it is installed is checked when the box is shown and whenever the
// application becomes active again.

#include "Platform/Desktop/UrlOpener.hpp"
#include "Vantorix_Manager/Views/HelpWindowController.hpp"

#include <QGroupBox>

class QPushButton;
class QToolButton;

namespace manager {

class PellucamSectionView : public QGroupBox {
    Q_OBJECT
public:
    static constexpr const char* sectionTitle = "Pellucam";
    static constexpr const char* helpTooltip = "Installers & Daemon Help";
    static constexpr const char* helpAnchor = "install";
    static constexpr const char* installTitle = "Install in App Store";
    static constexpr const char* launchTitle = "Launch";

    explicit PellucamSectionView(QWidget* parent = nullptr, ShowHelp showHelp = sharedHelp(),
                                 platform::desktop::UrlOpener& opener = platform::desktop::systemUrlOpener());

    bool pellucamInstalled() const { return pellucamInstalled_; }
    // Checks again whether Pellucam is installed.
    void refreshInstalled();

    QPushButton* installButton() const { return installButton_; }
    QPushButton* launchButton() const { return launchButton_; }
    QToolButton* helpButton() const { return helpButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setPellucamInstalled(bool installed);

    platform::desktop::UrlOpener& opener_;
    bool pellucamInstalled_ = false;
    QPushButton* installButton_ = nullptr;
    QPushButton* launchButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
};

} // namespace manager
