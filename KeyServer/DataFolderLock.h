#pragma once

// An exclusive lock on the server's data folder (a lock file inside it),
// held for the life of the object. Two servers on one folder would each
// hand out codes and certificates the other does not know of, so the second
// one refuses to start. The kernel drops the lock when the process ends,
// however it ends.

#include <string>

namespace keyserver {

class DataFolderLock
{
public:
    DataFolderLock() = default;
    ~DataFolderLock();

    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // False with a reason when the folder is locked by another process or
    // the lock file cannot be made.
    bool acquire(const std::string& folder, std::string& error);

private:
    int m_fd = -1;
};

} // namespace keyserver
