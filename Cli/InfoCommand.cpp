/*
 * Prints the header facts of each container named on the command line, opened read-only without
 * signing in. describe builds the text for one container. run opens each path, reports a failed
 * open and goes on with the next.
 */
#include "InfoCommand.h"

#include "CliReporter.h"
#include "TerminalText.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"

#include <sstream>

std::string InfoCommand::describe(const CCryptFile& container)
{
    std::uint64_t dataSize = 0;
    container.GetDataSize(dataSize);
    std::ostringstream text;
    text << TerminalText::escape(container.filePath()) << "\n"
         << "  format version: " << int(container.formatVersion()) << "\n"
         << "  file key id:    " << container.fileKeyIdentifier() << "\n"
         << "  data size:      " << dataSize << " bytes\n"
         << "  segment size:   " << container.segmentSize() << " bytes\n"
         << "  pad count:      " << int(container.padCount()) << "\n"
         << "  shares:\n";
    std::size_t slot = 0;
    // Slots are numbered from 1 in share-list order; the first is marked as the owner slot
    // whatever its state.
    for (const auto& entry : container.shareList()) {
        ++slot;
        text << "    " << slot << ". ";
        // A slot counts as deleted when its tags say so, when it has no key, or when its key is
        // itself deleted; only live slots print a name and key id.
        if (entry.tags.isDeleted() || !entry.key || entry.key->isDeleted())
            text << "(deleted slot)";
        else
            text << TerminalText::escape(entry.key->name()) << "  key id " << entry.key->keyId;
        if (slot == 1)
            text << "  [owner slot]";
        text << "\n";
    }
    // A container with no slot at all prints "(none)" instead of an empty list.
    if (slot == 0)
        text << "    (none)\n";
    return text.str();
}

int InfoCommand::run(const CliOptions& options)
{
    bool first = true;
    for (const std::string& path : options.paths) {
        std::uint32_t code = 0;
        // Damaged trailing shares still show what is there.
        const CCryptFile container(path, CCryptFile::ReadOnly, CCryptFile::QuietBrokenShares, code);
        if (CryptFileCode::isFailure(code)) {
            m_context.reporter.failure("info", path, code);
            continue;
        }
        // The blank separator goes only between descriptions actually printed, so a failed first
        // path leaves no leading blank line.
        if (!first)
            m_context.out << "\n";
        first = false;
        m_context.out << describe(container);
    }
    m_context.out.flush();
    return finalStatus();
}
