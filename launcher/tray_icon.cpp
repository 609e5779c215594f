/*
 * Wraps a system tray icon that exists only between Add and Remove. Without one, Remove and
 * ShowBalloon do nothing and Shown is false.
 */
#include "launcher/tray_icon.h"

#include <QSystemTrayIcon>

namespace rec::launcher {

TQtTrayIcon::TQtTrayIcon() = default;
// Defined here because deleting through the unique_ptr needs the complete QSystemTrayIcon, which
// the header only declares.
TQtTrayIcon::~TQtTrayIcon() = default;

bool TQtTrayIcon::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// A repeated Add reuses the icon, so the signal is connected only once.
void TQtTrayIcon::Add(const QIcon& Icon, const QString& Tip) {
    if (!FIcon) {
        FIcon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(FIcon.get(), &QSystemTrayIcon::activated, FIcon.get(),
                         [this](QSystemTrayIcon::ActivationReason Reason) {
                             if ((Reason == QSystemTrayIcon::DoubleClick || Reason == QSystemTrayIcon::Trigger) &&
                                 OnActivated)
                                 OnActivated();
                         });
    }
    FIcon->setIcon(Icon);
    FIcon->setToolTip(Tip);
    FIcon->show();
}

void TQtTrayIcon::Remove() {
    // Deleted later: the icon may be removed from inside its own signal.
    if (FIcon) {
        FIcon->hide();
        // FIcon is empty at once, so an Add before the deferred deletion builds a new icon.
        FIcon.release()->deleteLater();
    }
}

bool TQtTrayIcon::Shown() const { return FIcon && FIcon->isVisible(); }

void TQtTrayIcon::ShowBalloon(const QString& Title, const QString& Text, int TimeoutMs) {
    if (FIcon) FIcon->showMessage(Title, Text, QSystemTrayIcon::Information, TimeoutMs);
}

}  // namespace rec::launcher
