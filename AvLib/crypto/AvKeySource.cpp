#include "crypto/AvKeySource.h"

#include "crypto/AvMemoryKeySource.h"

#include <atomic>

namespace {

std::atomic<AvKeySource*> g_defaultSource = nullptr;

} // namespace

AvKeySource& AvKeySource::defaultSource()
{
    if (AvKeySource* source = g_defaultSource.load())
        return *source;
    // Without an account the file keys still need a home while a container is open.
    static AvMemoryKeySource empty;
    return empty;
}

void AvKeySource::setDefaultSource(AvKeySource* source)
{
    g_defaultSource.store(source);
}

std::shared_ptr<const AvKeyPublic> AvKeySource::FindPublicKeyByUser(const std::string&) const
{
    return nullptr;
}

std::shared_ptr<const AvKeyPublic> AvKeySource::LoadPublicKey(const std::string&)
{
    return nullptr;
}

std::string AvKeySource::LookupPublicKey(const std::string& name)
{
    return FindPublicKeyByUser(name) ? "OK" : "Err_NOID";
}
