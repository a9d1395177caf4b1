/*
 * While alive, takes over file URLs from QDesktopServices and records each local path in opened
 * instead of launching anything.
 */
#include "DesktopOpenCatcher.h"

#include <QDesktopServices>

DesktopOpenCatcher::DesktopOpenCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

DesktopOpenCatcher::~DesktopOpenCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void DesktopOpenCatcher::open(const QUrl& url)
{
    opened.append(url.toLocalFile());
}
