// The launcher's icon in the desktop's notification area, behind a small
// interface so that tests can watch it.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace rec::launcher {

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // False when the desktop shows no notification area.
    virtual bool Available() const = 0;
    virtual void Add(const QIcon& Icon, const QString& Tip) = 0;
    virtual void Remove() = 0;
    virtual bool Shown() const = 0;
    // An information balloon on the icon.
    virtual void ShowBalloon(const QString& Title, const QString& Text, int TimeoutMs) = 0;
    // Called when the user activates the icon (a double click, or the single
    // activation of trays that report no double clicks).
    std::function<void()> OnActivated;
};

class TQtTrayIcon : public ITrayIcon {
public:
    TQtTrayIcon();
    ~TQtTrayIcon() override;
    bool Available() const override;
    void Add(const QIcon& Icon, const QString& Tip) override;
    void Remove() override;
    bool Shown() const override;
    void ShowBalloon(const QString& Title, const QString& Text, int TimeoutMs) override;

private:
    std::unique_ptr<QSystemTrayIcon> FIcon;
};

}  // namespace rec::launcher
