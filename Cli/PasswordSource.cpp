/*
 * Gets a password from, in this order, a password file, an environment variable or a prompt on the
 * terminal. readLine reads one byte at a time into a SecureString. EchoOff turns terminal echo off
 * for a prompt and installs handlers that put it back if a signal ends the prompt. The two globals
 * are the state EchoOff shares with that handler.
 */
#include "PasswordSource.h"

#include "util/FileHandle.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal state to restore when a signal interrupts the prompt. Only
// the prompt's own signal handler reads it.
struct termios g_savedTerminal;
// -1 means no prompt is running and the handler has nothing to restore; it is set only while an
// EchoOff lives.
volatile sig_atomic_t g_terminalFd = -1;

extern "C" void restoreTerminalAndDie(int signalNumber)
{
    // After restoring, the default action is put back and the signal raised again, so the process
    // still ends the way that signal would end it.
    if (g_terminalFd >= 0)
        ::tcsetattr(g_terminalFd, TCSAFLUSH, &g_savedTerminal);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Reads bytes up to a line end or the end of the input.
bool readLine(int fd, SecureString& line)
{
    char byte = 0;
    for (;;) {
        // One byte per read, so nothing after the line end is taken from the file or terminal.
        const ssize_t count = ::read(fd, &byte, 1);
        // A read interrupted by a signal is retried rather than taken as an error.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        // End of input also ends the line: a file without a final newline gives its whole last
        // line, and an empty input gives an empty line, which obtain refuses.
        if (count == 0 || byte == '\n')
            break;
        line.push_back(byte);
    }
    // Drops one trailing carriage return, so a line ended "\r\n" reads like one ended "\n".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Clears the local copy of the last byte read.
    byte = 0;
    return true;
}

// Echo off while it lives; the signals that end a prompt restore it first.
class EchoOff
{
public:
    explicit EchoOff(int fd)
        : m_fd(fd)
    {
        // If the terminal settings cannot be read, echo is left as it is and no handler is
        // installed.
        if (::tcgetattr(fd, &g_savedTerminal) != 0)
            return;
        struct termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline of Enter, so output after the prompt starts on a new
        // line.
        quiet.c_lflag |= ECHONL;
        g_terminalFd = fd;
        // The handlers go in before echo is switched off, so a signal right after the switch still
        // finds them and restores the saved state.
        for (int signalNumber : kSignals)
            m_previous[index(signalNumber)] = ::signal(signalNumber, restoreTerminalAndDie);
        // TCSAFLUSH also discards anything typed before the prompt that was not yet read.
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &g_savedTerminal);
        // Cleared before the previous handlers come back, so a late signal finds nothing to
        // restore.
        g_terminalFd = -1;
        for (int signalNumber : kSignals)
            ::signal(signalNumber, m_previous[index(signalNumber)]);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
    static int index(int signalNumber)
    {
        // Maps a signal to its slot in m_previous; the four entries of kSignals match the four
        // slots.
        for (int i = 0; i < 4; ++i)
            if (kSignals[i] == signalNumber)
                return i;
        return 0;
    }

    int m_fd;
    bool m_active = false;
    sighandler_t m_previous[4] = {};
};

} // namespace

std::optional<SecureString> PasswordSource::readFirstLine(const std::string& path, std::string& error)
{
    FileHandle file = FileHandle::open(path, O_RDONLY);
    if (file.fd() < 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    SecureString line;
    if (!readLine(file.fd(), line)) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return line;
}

std::optional<SecureString> PasswordSource::promptOnTerminal(const std::string& prompt, std::string& error)
{
    // Opens the terminal device instead of standard input, so the prompt works when input or
    // output is redirected; O_NOCTTY keeps the open from acquiring a controlling terminal.
    FileHandle terminal = FileHandle::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (terminal.fd() < 0 || !::isatty(terminal.fd())) {
        error = "no password: give --password-file FILE or set AVLT_PASSWORD (there is no terminal to ask on)";
        return std::nullopt;
    }
    const std::string text = prompt + ": ";
    if (::write(terminal.fd(), text.data(), text.size()) < 0) {
        error = "cannot write to the terminal";
        return std::nullopt;
    }
    SecureString line;
    bool ok = false;
    {
        // The scope ends echo suppression before the result is checked, so the terminal is
        // restored on failure as well.
        EchoOff quiet(terminal.fd());
        ok = readLine(terminal.fd(), line);
    }
    if (!ok) {
        error = "cannot read the password from the terminal";
        return std::nullopt;
    }
    return line;
}

std::optional<SecureString> PasswordSource::obtain(const std::string& prompt, bool confirm, std::string& error) const
{
    std::optional<SecureString> password;
    // A password file wins over the environment variable, which wins over the terminal;
    // confirmation is asked only on the terminal.
    if (!m_passwordFile.empty()) {
        password = readFirstLine(m_passwordFile, error);
    } else if (const char* fromEnvironment = std::getenv(m_environmentVariable)) {
        password = SecureString(fromEnvironment);
    } else {
        password = promptOnTerminal(prompt, error);
        // The prefix test picks out the no-terminal error only and rewords it, so that for the
        // new-password variable the hint names the new-password options.
        if (!password && std::string_view(m_environmentVariable) == NewPasswordVariable
            && error.rfind("no password:", 0) == 0)
            error = "no new password: give --new-password-file FILE or set AVLT_NEW_PASSWORD (there is no terminal "
                    "to ask on)";
        if (password && confirm) {
            const auto again = promptOnTerminal("Repeat the password", error);
            // A failed repeat prompt returns with the error promptOnTerminal set.
            if (!again)
                return std::nullopt;
            if (*again != *password) {
                error = "the two passwords differ";
                return std::nullopt;
            }
        }
    }
    // The empty check covers every source, so an empty file line or an environment variable set to
    // "" is refused too.
    if (password && password->empty()) {
        error = "the password is empty";
        return std::nullopt;
    }
    return password;
}
