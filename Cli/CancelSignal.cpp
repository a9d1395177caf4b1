#include "CancelSignal.h"

namespace {

// Written by the signal handler, read by the file operation: a lock-free
// atomic is the one kind of object both may touch.
std::atomic<std::uint8_t> g_cancel{ 0 };
std::atomic<int> g_signal{ 0 };
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onCancelSignal(int signalNumber)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signalNumber);
    if (g_cancel.fetch_or(1) & 1) {
        // Asked twice: the user wants out now.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    }
}

} // namespace

CancelSignal::CancelSignal()
{
    struct sigaction action = {};
    action.sa_handler = onCancelSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
}

CancelSignal::~CancelSignal()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
}

const std::atomic<std::uint8_t>& CancelSignal::flag()
{
    return g_cancel;
}

bool CancelSignal::cancelled()
{
    return (g_cancel.load() & 1) != 0;
}

int CancelSignal::exitStatus()
{
    const int signalNumber = g_signal.load();
    return 128 + (signalNumber > 0 ? signalNumber : SIGINT);
}

void CancelSignal::reset()
{
    g_cancel.store(0);
    g_signal.store(0);
}
