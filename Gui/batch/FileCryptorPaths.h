#pragma once

// FileCryptorPaths: turns the paths a user chose for a batch job into the
// files the job works on. Folders are walked by the library's FolderWalk, the
// rule avlt follows too: symbolic links are never followed (a link loop
// cannot make the walk endless), and the data folder and the cache folder are
// never entered, whatever the lists say (vaulting the key ring or the editing
// copies would lock the user out of their own files). Files are kept by their
// ending (".avlt" in any letter case: vaulted), and the block list is applied
// to every given path and to every folder and file met on the way, so
// choosing the home folder never vaults everything in it; an allow-list entry
// lifts a block. Each file keeps its path relative to the parent of
// the path it was found under, so results written into a target folder keep
// their subfolders instead of colliding on a bare name.

#include <QStringList>

#include <string>
#include <vector>

class FileCryptorPaths
{
public:
    enum Mode { Vault = 0, Unvault = 1 };

    struct Item
    {
        std::string source; // UTF-8 path of the file
        std::string relative; // the source below the parent of the chosen path
    };

    struct Lists
    {
        QStringList block;
        QStringList allow;
        // Never walked into and never returned, allow list or not.
        QStringList protectedFolders;
    };

    // Root, temporary, home, desktop and applications folders and the lines
    // of "blacklist.txt"; "whitelist.txt"; the data folder and the cache
    // folder. List files are read as UTF-8.
    static Lists standardLists();

    // The files to work on, in walk order. `skippedProtected` is set when a
    // protected folder was met and left out.
    static std::vector<Item> expand(
        const QStringList& paths, Mode mode, const Lists& lists, bool* skippedProtected = nullptr);

    // Whether a path names a vaulted file (".avlt", any letter case).
    static bool isVaultedName(const QString& path);

    // The lines of a list file as cleaned paths; missing file: none.
    static QStringList readListFile(const QString& path);
};
