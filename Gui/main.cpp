/*
 * Installs the key server client and builds the application, leaving with 0 when start-up handed
 * over or terminated. Otherwise it installs the translations and runs the event loop.
 */
#include "app/ArdentvaultApplication.h"
#include "server/AvKeyServerClient.h"

#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    // Before the application object: its start-up may already sign in.
    installKeyServerClient();
    ArdentvaultApplication application(argc, argv);
    if (application.handedOver() || application.terminated())
        return 0;
    // Both translators are locals of main, so they outlive exec().
    QTranslator programTexts;
    QTranslator toolkitTexts;
    ArdentvaultApplication::installTranslations(programTexts, toolkitTexts, QLocale::system().name());
    return application.exec();
}
