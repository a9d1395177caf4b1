#pragma once

// ArdentvaultPortable: the program's main window, a browser over one folder
// at a time (usually a cloud-synchronised folder of vaulted files). It lists
// the folder's entries, remembers the folders it has shown, and offers the
// file commands: open (through the editing cache), add files by vaulting
// them into the folder, "Save to" another folder, vault and unvault in place,
// the people a file is shared with, move to the trash, shred, and sign in or
// out. Files dropped onto the window are vaulted into the shown folder. The
// account commands (create account, preferences, help, about, exit) are
// forwarded to the tray, which owns them; closing the window quits.

#include <QMainWindow>

#include <cstdint>
#include <memory>

class AvEditingCache;
class AvTray;
class QAction;
class QCloseEvent;
class QFileSystemModel;
class QTreeWidgetItem;

namespace Ui {
class MainWindow;
}

class ArdentvaultPortable : public QMainWindow
{
    Q_OBJECT

public:
    explicit ArdentvaultPortable(AvTray* tray);
    ~ArdentvaultPortable() override;

    // A file handed over by the desktop or the command line: its folder is
    // shown and the file (matched by its exact name) opened.
    void openFile(const QString& path);
    // Icon and text of the sign-in action from the key ring's state.
    void updateSignInAction();

    QAction* signInAction() const { return m_signInAction; }
    AvEditingCache* editingCache() const { return m_cache.get(); }
    // The folder whose entries the list shows.
    QString currentFolder() const;

public slots:
    void browse();
    void openInFinder();
    void refresh();
    void openFileOfItem(int row, int column);
    void addFile();
    void saveTo();
    void manageShares();
    void deleteFile();
    void shred();
    void actionOpenFile();
    void actionLogIn();
    void actionVault();
    void actionUnvault();
    void menuActionCreateNewAccount();
    void menuActionShowPreferences();
    void menuActionExit();
    void menuHelpSupport();
    void menuHelpAbout();
    void menuEditManageShares();
    void menuEditDelete();
    void menuEditShred();
    void menuEditCut();
    void menuEditCopy();
    void menuEditPaste();
    void displayContextMenu(const QPoint& position);
    void actionCachedFileChanged(const QString& copyPath);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void addToolBarActions();
    void showFolder(const QString& folder);
    void goToTypedFolder();
    // The selected rows' paths; ".." is never among them.
    QStringList selectedPaths() const;
    QString firstSelectedPath() const;
    // Copies vaulted files into the shown folder and vaults the others into it.
    void addPaths(const QStringList& paths, bool removeSources);
    void runBatch(const QStringList& paths, const QString& targetFolder, bool removeSources, int mode);
    // Checks that the signed-in account can open `file`, signing in when it
    // cannot; the last result code (a failure when it still cannot). `stop`
    // is set when the user declined to sign in.
    std::uint32_t ensureAccess(const QString& file, const char* logContext, bool* declined = nullptr);
    std::uint32_t retryAccess(const QString& file, std::uint32_t code);
    bool checkSharingAllowed();
    void showNewerVersion(const QString& file);

    std::unique_ptr<Ui::MainWindow> m_form;
    AvTray* m_tray;
    bool m_formReady = false;
    QAction* m_signInAction = nullptr;
    QFileSystemModel* m_fileSystemModel = nullptr;
    QString m_currentFolder;
    std::unique_ptr<AvEditingCache> m_cache;
};
