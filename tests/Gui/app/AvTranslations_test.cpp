/*
 * Checks which translations installTranslations loads for a locale and that the tray menu, dialog
 * titles and message box buttons follow them. A German locale, with the de_DE or de_AT region,
 * fills both translators and switches the tray menu, the cache question, the yes/no prompt's
 * button and the unlock notice to German; the other locales tried leave both translators empty and
 * the menu in English.
 */
#include "app/ArdentvaultApplication.h"
#include "app/AvTray.h"
#include "dialogs/AvDeleteCacheDir_Mac.h"
#include "dialogs/AvUserPrompts.h"

#include "AvGuiTest.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

class AvTranslationsTest : public AvGuiTest
{
protected:
    // A fresh tray is built on each call, so its menu takes its texts from the translators
    // installed at that moment.
    QStringList menuTexts()
    {
        AvTray tray;
        QStringList texts;
        for (const QAction* entry : tray.menu()->actions()) {
            // Separators and entries without text are skipped, leaving only words a user reads.
            if (!entry->isSeparator() && !entry->text().isEmpty())
                texts << entry->text();
        }
        return texts;
    }
};

TEST_F(AvTranslationsTest, GermanLocaleTranslatesTrayDialogsAndToolkit)
{
    QTranslator program;
    QTranslator toolkit;
    ArdentvaultApplication::installTranslations(program, toolkit, QStringLiteral("de_DE"));
    EXPECT_FALSE(program.isEmpty());
    EXPECT_FALSE(toolkit.isEmpty());

    EXPECT_EQ(menuTexts(),
        (QStringList{ QStringLiteral("Abmelden"), QStringLiteral("Anmelden"), QStringLiteral("Einstellungen"),
            QStringLiteral("Konto erstellen"), QStringLiteral("Erste Schritte"), QStringLiteral("Hilfe-Center"),
            QStringLiteral("Über Ardentvault"), QStringLiteral("Beenden") }));

    AvDeleteCacheDir_Mac question;
    EXPECT_EQ(question.windowTitle(), QStringLiteral("Cache leeren"));

    QString yesText;
    // The Yes button's text is read before No is clicked, so the prompt ends without acting.
    AvNextDialog answer([&](QWidget* box) {
        yesText = static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->text();
        clickStandardButton(box, QMessageBox::No);
    });
    askYesNo(QStringLiteral("?"), false, QStringLiteral("t"));
    EXPECT_EQ(yesText, QStringLiteral("&Ja"));

    AvNextDialog unlock([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    showUnlockRequired();
    EXPECT_EQ(unlock.title(), QStringLiteral("Anmeldung erforderlich"));
}

TEST_F(AvTranslationsTest, OtherLocalesKeepEnglish)
{
    // Neither fr_FR, en_US nor the plain C locale finds a translation, so all three stay in
    // English.
    for (const char* locale : { "fr_FR", "en_US", "C" }) {
        QTranslator program;
        QTranslator toolkit;
        ArdentvaultApplication::installTranslations(program, toolkit, QLatin1String(locale));
        EXPECT_TRUE(program.isEmpty()) << locale;
        EXPECT_TRUE(toolkit.isEmpty()) << locale;
        EXPECT_TRUE(menuTexts().contains(QStringLiteral("Exit"))) << locale;
    }
}

TEST_F(AvTranslationsTest, LanguageOnlyLocaleFindsGermanToo)
{
    QTranslator program;
    QTranslator toolkit;
    // An Austrian locale still loads German, so the language part alone is enough to find the
    // translation.
    ArdentvaultApplication::installTranslations(program, toolkit, QStringLiteral("de_AT"));
    EXPECT_TRUE(menuTexts().contains(QStringLiteral("Beenden")));
}

} // namespace
