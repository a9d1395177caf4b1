#pragma once

// Captures what the program hands to the desktop to open (local files and
// folders), instead of starting another application.

#include <QObject>
#include <QStringList>
#include <QUrl>

class DesktopOpenCatcher : public QObject
{
    Q_OBJECT

public:
    DesktopOpenCatcher();
    ~DesktopOpenCatcher() override;

    QStringList opened;

public slots:
    void open(const QUrl& url);
};
