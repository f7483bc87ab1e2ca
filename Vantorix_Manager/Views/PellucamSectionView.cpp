/*
 * Builds the Pellucam box: a header whose help button opens the installers topic at "install",
 * then an Install button and a Launch button. Install opens the store URL through the given
 * opener, and Launch starts the app. Launch is enabled only while `pellucamAppURL` finds the app,
 * which is checked again on every show and each time the application becomes active.
 */
#include "Vantorix_Manager/Views/PellucamSectionView.hpp"

#include "Vantorix_Manager/Views/SymbolIcons.hpp"
#include "Vantorix_Manager/Views/ViewStyle.hpp"
#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace manager {

PellucamSectionView::PellucamSectionView(QWidget* parent, ShowHelp showHelp, platform::desktop::UrlOpener& opener)
    : QGroupBox(parent), opener_(opener) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    helpButton_ = makeHelpButton(QString::fromUtf8(helpTooltip), std::move(showHelp), HelpTopic::installers,
                                 QString::fromUtf8(helpAnchor), this);
    layout->addLayout(makeSectionHeader(QString::fromUtf8(sectionTitle), helpButton_, this));

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    installButton_ =
        new QPushButton(symbolIcon("square.and.arrow.down.on.square"), QString::fromUtf8(installTitle), this);
    launchButton_ = new QPushButton(symbolIcon("play.circle"), QString::fromUtf8(launchTitle), this);
    adaptiveButtonStyle(*installButton_);
    adaptiveButtonStyle(*launchButton_);
    // Launch stays off until the first check, which `showEvent` makes.
    launchButton_->setEnabled(false);
    row->addWidget(installButton_);
    row->addWidget(launchButton_);
    row->addStretch(1);
    layout->addLayout(row);

    connect(installButton_, &QPushButton::clicked, this, [this] { opener_.openUrl(pellucamAppStoreURL()); });
    connect(launchButton_, &QPushButton::clicked, this, [] { launchPellucam(); });
    // For example, coming back to the application after installing from the store enables Launch
    // without reopening the screen.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            refreshInstalled();
        }
    });
}

// Installed means `pellucamAppURL()` returned a value.
void PellucamSectionView::refreshInstalled() {
    setPellucamInstalled(pellucamAppURL().has_value());
}

void PellucamSectionView::setPellucamInstalled(bool installed) {
    pellucamInstalled_ = installed;
    launchButton_->setEnabled(installed);
}

void PellucamSectionView::showEvent(QShowEvent* event) {
    // The base class handles the show first, then the check updates the button.
    QGroupBox::showEvent(event);
    refreshInstalled();
}

} // namespace manager
