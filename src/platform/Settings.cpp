// Build settings with run-time overrides. Their values are never traced.
#include "Settings.h"

#include <cstdlib>

namespace platform {

namespace {

std::string Setting(const char* variable, const char* compiledDefault)
{
    const char* value = std::getenv(variable);
    return value && *value ? value : compiledDefault;
}

} // namespace

std::string HandOverCode()
{
    return Setting("CLIENTUPDATE_HANDOVER_CODE", CLIENTUPDATE_DEFAULT_HANDOVER_CODE);
}

std::string ArchivePassword()
{
    return Setting("CLIENTUPDATE_ARCHIVE_PASSWORD", CLIENTUPDATE_DEFAULT_ARCHIVE_PASSWORD);
}

std::string UpdateArchivePassword()
{
    return Setting("CLIENTUPDATE_UPDATE_PASSWORD", CLIENTUPDATE_DEFAULT_UPDATE_PASSWORD);
}

std::string ListPublicKey()
{
    return CLIENTUPDATE_DEFAULT_LIST_PUBLIC_KEY;
}

} // namespace platform
