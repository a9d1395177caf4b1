/*
 * Checks the dialogs as the user meets them: the integer centring rule, its use by base dialogs
 * and parentless message boxes, the fixed-size form dialog and its painted look, and the value the
 * overwrite, retry and cache-clearing questions return for each button, tick and closed window.
 * Each modal dialog is handled by an AvNextDialog created before the call that shows it; its
 * callback receives the window, inspects it and closes it by a button, done or reject, and the
 * test then checks what the call returned. The about box is only read, never shown.
 */
#include "dialogs/AvAboutDialog.h"
#include "dialogs/AvBaseDialog.h"
#include "dialogs/AvDeleteCacheDir_Mac.h"
#include "dialogs/AvFormDialog.h"
#include "dialogs/AvMessageBox.h"
#include "dialogs/AvOverwriteDialog.h"
#include "dialogs/AvRetryDialog.h"

#include "AvGuiTest.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

class AvDialogsTest : public AvGuiTest
{
};

TEST(AvCentring, IntegerRuleOnOddAndNegativeScreens)
{
    // Every expected point fits top-left = (left + right) / 2 - (widget right - widget left) / 2,
    // with right = left + width - 1 and each division truncated towards zero; only the widget's
    // size counts, not its position. In the last case the screen gives 799 / 2 = 399 and the
    // widget 1000 / 2 = 500, so x = 399 - 500 = -101, and y = 299 - 350 = -51.
    const struct
    {
        QRect screen;
        QRect widget;
        QPoint expected;
    } cases[] = {
        // 1001 wide: right edge 1000, centre 500; a 101-wide widget spans 100.
        { QRect(0, 0, 1001, 601), QRect(0, 0, 101, 51), QPoint(450, 275) },
        { QRect(0, 0, 1000, 600), QRect(7, 9, 100, 50), QPoint(450, 275) },
        // Halves are truncated towards zero, also below zero.
        { QRect(-1001, 0, 1002, 600), QRect(0, 0, 2, 2), QPoint(-500, 299) },
        { QRect(-1001, -601, 1001, 601), QRect(0, 0, 1, 1), QPoint(-501, -301) },
        // A widget larger than the screen starts left of it.
        { QRect(0, 0, 800, 600), QRect(0, 0, 1001, 701), QPoint(-101, -51) },
    };
    // The screen size in the message tells which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(centeredTopLeft(c.screen, c.widget), c.expected) << c.screen.width() << "x" << c.screen.height();
}

TEST_F(AvDialogsTest, BaseDialogIsCentredAgainOnEveryShow)
{
    AvBaseDialog dialog;
    dialog.resize(201, 101);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    dialog.show();
    // Taken from the geometry after show, so the expected point uses the size the dialog actually
    // has on screen.
    const QPoint centred = centeredTopLeft(screen, dialog.geometry());
    EXPECT_EQ(dialog.pos(), centred);
    EXPECT_TRUE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.parentWidget(), nullptr);

    // A move made while hidden must not stick: the next show puts the dialog back at the same
    // centred point.
    dialog.hide();
    dialog.move(3, 4);
    dialog.show();
    EXPECT_EQ(dialog.pos(), centred);
}

TEST_F(AvDialogsTest, MessageBoxWithParentKeepsStandardPlacement)
{
    QWidget parent;
    parent.setGeometry(5, 5, 300, 200);
    AvMessageBox box(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok, &parent);
    box.move(1, 2);
    AvNextDialog answer([](QWidget* window) {
        // With a parent, Qt's usual placement is kept; the test only requires that the box is not
        // at the screen-centred point.
        EXPECT_NE(window->pos(), centeredTopLeft(QGuiApplication::primaryScreen()->geometry(), window->geometry()));
        clickStandardButton(window, QMessageBox::Ok);
    });
    box.exec();
    EXPECT_TRUE(answer.answered());
}

TEST_F(AvDialogsTest, MessageBoxWithoutParentIsCentred)
{
    AvMessageBox box(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok);
    AvNextDialog answer([](QWidget* window) {
        // Without a parent, the box is centred on the primary screen the same way as AvBaseDialog.
        EXPECT_EQ(window->pos(), centeredTopLeft(QGuiApplication::primaryScreen()->geometry(), window->geometry()));
        clickStandardButton(window, QMessageBox::Ok);
    });
    box.exec();
    EXPECT_TRUE(answer.answered());
}

TEST_F(AvDialogsTest, FormDialogRunsAtItsFixedSizeHint)
{
    AvFormDialog dialog;
    EXPECT_TRUE(dialog.styleSheet().contains(QStringLiteral("AvFormDialog { background-color: rgb(251, 250, 248);")));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("A form"));
    // The label's minimum size gives the layout a size hint that is not empty.
    label->setMinimumSize(150, 40);
    layout->addWidget(label);
    QSize shownSize;
    AvNextDialog answer([&](QWidget* window) {
        shownSize = window->size();
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        // The value passed to done comes back from execFixedSize unchanged.
        static_cast<QDialog*>(window)->done(5);
    });
    EXPECT_EQ(dialog.execFixedSize(), 5);
    // The dialog is shown at its layout's size hint, and equal minimum and maximum sizes mean it
    // cannot be resized.
    EXPECT_EQ(shownSize, layout->sizeHint());
}

TEST_F(AvDialogsTest, FormDialogPaintsTheSharedLook)
{
    AvFormDialog dialog;
    dialog.resize(200, 120);
    dialog.show();
    const QImage picture = dialog.grab().toImage();
    // A 200 by 120 dialog: the top row shows the background colour set by the style sheet.
    EXPECT_EQ(QColor(picture.pixel(100, 10)), QColor(251, 250, 248));
    // The grey band along the bottom.
    EXPECT_EQ(QColor(picture.pixel(100, 119)), QColor(220, 220, 220));
    // Row 72 is the first grey row and row 71 the last background row, so the bottom band is
    // exactly 48 pixels tall.
    EXPECT_EQ(QColor(picture.pixel(100, 120 - 48)), QColor(220, 220, 220));
    EXPECT_EQ(QColor(picture.pixel(100, 120 - 49)), QColor(251, 250, 248));
}

TEST_F(AvDialogsTest, OverwriteAnswersEveryButtonWithAndWithoutRemember)
{
    const struct
    {
        const char* button;
        bool remember;
        AvOverwriteDialog::mode expected;
    } cases[] = {
        { "overwriteButton", false, AvOverwriteDialog::Overwrite },
        { "overwriteButton", true, AvOverwriteDialog::OverwriteAlways },
        { "skipButton", false, AvOverwriteDialog::NoOverwrite },
        { "skipButton", true, AvOverwriteDialog::NoOverwriteAlways },
        { "copyButton", false, AvOverwriteDialog::Copy },
        { "copyButton", true, AvOverwriteDialog::CopyAlways },
        { "cancelButton", false, AvOverwriteDialog::Cancel },
        { "cancelButton", true, AvOverwriteDialog::Cancel },
    };
    const QFile existing(QStringLiteral("/data/report.pdf.avlt"));
    // Ticking rememberBox turns each single answer into its Always variant; Cancel stays Cancel
    // whether or not the box is ticked.
    for (const auto& c : cases) {
        QString labels;
        AvNextDialog answer([&](QWidget* window) {
            // Every label's text is joined with '|' in the order findChildren returns them, so the
            // check covers both the wording and the number of labels.
            for (const QLabel* label : window->findChildren<QLabel*>())
                labels += label->text() + QLatin1Char('|');
            if (c.remember)
                window->findChild<QCheckBox*>(QStringLiteral("rememberBox"))->setChecked(true);
            clickButton(window, QLatin1String(c.button));
        });
        // The message names the button and the tick state, telling which case failed.
        EXPECT_EQ(AvOverwriteDialog::ask(existing), c.expected) << c.button << " remember " << c.remember;
        EXPECT_EQ(answer.title(), QStringLiteral("File Exists"));
        EXPECT_EQ(labels,
            QStringLiteral("There is a file with the same name in the directory.|"
                           "Filepath: /data/report.pdf.avlt|"));
    }
}

TEST_F(AvDialogsTest, OverwriteClosedWindowIsCancel)
{
    // Closing the window is Cancel whatever the state of rememberBox.
    for (const bool remember : { false, true }) {
        AvNextDialog answer([&](QWidget* window) {
            window->findChild<QCheckBox*>(QStringLiteral("rememberBox"))->setChecked(remember);
            static_cast<QDialog*>(window)->reject();
        });
        EXPECT_EQ(AvOverwriteDialog::ask(QFile(QStringLiteral("/x"))), AvOverwriteDialog::Cancel);
        EXPECT_TRUE(answer.answered());
    }
}

TEST_F(AvDialogsTest, RetryAnswersAndHasNoRememberBox)
{
    const struct
    {
        const char* button;
        int expected;
    } cases[] = { { "retryButton", 1 }, { "skipButton", 2 }, { "cancelButton", 3 }, { nullptr, 3 } };
    for (const auto& c : cases) {
        AvNextDialog answer([&](QWidget* window) {
            // Unlike the overwrite question, this dialog has no check box at all.
            EXPECT_EQ(window->findChild<QCheckBox*>(), nullptr);
            const QLabel* label = window->findChild<QLabel*>();
            EXPECT_EQ(label->text(), QStringLiteral("No access on file /data/locked.txt."));
            if (c.button)
                clickButton(window, QLatin1String(c.button));
            else
                static_cast<QDialog*>(window)->reject();
        });
        EXPECT_EQ(AvRetryDialog::ask(QFile(QStringLiteral("/data/locked.txt"))), c.expected);
        EXPECT_EQ(answer.title(), QStringLiteral("File Access Denied"));
    }
}

TEST_F(AvDialogsTest, DeleteCacheQuestionFormAndAnswers)
{
    const struct
    {
        QDialogButtonBox::StandardButton button;
        bool tick;
        int expected;
    } cases[] = {
        { QDialogButtonBox::Yes, false, 1 }, { QDialogButtonBox::No, true, 0 },
        { QDialogButtonBox::NoButton, false, 0 }, // closed
    };
    for (const auto& c : cases) {
        AvDeleteCacheDir_Mac question;
        EXPECT_EQ(question.windowTitle(), QStringLiteral("Clear cache"));
        // The named child widgets must exist before the dialog is ever shown.
        for (const char* name : { "label", "showAgain_chkBox", "buttonBox", "frame" })
            EXPECT_NE(question.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
        AvNextDialog answer([&](QWidget* window) {
            window->findChild<QCheckBox*>(QStringLiteral("showAgain_chkBox"))->setChecked(c.tick);
            auto* box = window->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (c.button == QDialogButtonBox::NoButton)
                static_cast<QDialog*>(window)->reject();
            else
                box->button(c.button)->click();
        });
        // exec returns 1 only for Yes.
        EXPECT_EQ(question.exec(), c.expected);
        EXPECT_EQ(question.dontShowAgain(), c.tick);
    }
}

TEST_F(AvDialogsTest, AboutBoxShowsVersionAndDate)
{
    // The about box is checked without being shown.
    AvAboutDialog about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Ardentvault"));
    const auto* version = about.findChild<QLineEdit*>(QStringLiteral("version_ledit"));
    const auto* date = about.findChild<QLineEdit*>(QStringLiteral("date_ledit"));
    ASSERT_TRUE(version && date);
    EXPECT_EQ(version->text(), QStringLiteral("0.9.1737 OSX"));
    EXPECT_EQ(date->text(), QStringLiteral("2012/07/31 17:27:03"));
    // The version field is disabled and has no frame.
    EXPECT_FALSE(version->isEnabled());
    EXPECT_FALSE(version->hasFrame());
    const auto* icon = about.findChild<QLabel*>(QStringLiteral("icon_lbl"));
    ASSERT_NE(icon, nullptr);
    // The icon label's pixmap is loaded from the resource :/icon, so a null pixmap means the
    // resource is missing from the build.
    EXPECT_FALSE(icon->pixmap().isNull()) << "the embedded :/icon";
    const auto* support = about.findChild<QLabel*>(QStringLiteral("label_Support"));
    ASSERT_NE(support, nullptr);
    // Links in the support label open in the system browser instead of emitting a signal.
    EXPECT_TRUE(support->openExternalLinks());
}

} // namespace
