// av_batch_bench: times one batch job of the desktop application, the way the
// main window runs it (FileCryptor::run with its worker thread, progress
// dialog and questions), offscreen and without a person: the one question a
// folder job asks ("vault all files in this folder?") is answered Yes the
// moment it shows. bench/batch-compare.sh runs it beside avlt on the same
// files.
//
//   av_batch_bench vault|unvault TARGET-FOLDER PATH...
//
// Signs in the account named by AVLT_USER with the password in AVLT_PASSWORD
// (in the key ring under $HOME, as avlt does), runs one job writing below
// TARGET-FOLDER and prints "seconds S files N" (N: results written below the
// target folder). The time covers the job from the paths given to the last
// file written: expanding folders, the worker and the progress dialog.

#include "app/AvAccountState.h"
#include "batch/FileCryptor.h"

#include "crypto/SecureString.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers every message box Yes as soon as it is shown.
class YesToQuestions : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                QTimer::singleShot(0, box, [box] {
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->reject();
                });
            }
        }
        return false;
    }
};

int countResults(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "vault") != 0 && std::strcmp(argv[1], "unvault") != 0)) {
        std::fprintf(stderr, "usage: av_batch_bench vault|unvault TARGET-FOLDER PATH...\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const char* user = std::getenv("AVLT_USER");
    const char* password = std::getenv("AVLT_PASSWORD");
    if (!user || !password) {
        std::fprintf(stderr, "av_batch_bench: set AVLT_USER and AVLT_PASSWORD\n");
        return 2;
    }
    const std::string signedIn = AvAccountState::unlockWithPassword(user, SecureString(password));
    if (!AvAccountState::isSignedIn()) {
        std::fprintf(stderr, "av_batch_bench: sign-in of %s failed: %s\n", user, signedIn.c_str());
        return 1;
    }

    const int mode = std::strcmp(argv[1], "unvault") == 0 ? FileCryptor::Unvault : FileCryptor::Vault;
    const std::string target = argv[2];
    std::vector<std::string> paths(argv + 3, argv + argc);

    YesToQuestions answers;
    application.installEventFilter(&answers);

    const auto start = std::chrono::steady_clock::now();
    {
        FileCryptor job;
        job.run(paths, target, false, mode);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("seconds %.6f files %d\n", elapsed.count(), countResults(QString::fromStdString(target)));
    return 0;
}
