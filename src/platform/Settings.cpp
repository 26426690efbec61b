// Build settings with run-time overrides. Their values are never traced.
#include "Settings.h"

#include "base/Environment.h"

namespace platform {

std::string HandOverCode()
{
    return env::Text(env::Setting::HandOverCode).value_or(CLIENTUPDATE_DEFAULT_HANDOVER_CODE);
}

std::string ArchivePassword()
{
    return env::Text(env::Setting::ArchivePassword).value_or(CLIENTUPDATE_DEFAULT_ARCHIVE_PASSWORD);
}

std::string UpdateArchivePassword()
{
    return env::Text(env::Setting::UpdatePassword).value_or(CLIENTUPDATE_DEFAULT_UPDATE_PASSWORD);
}

std::string ListPublicKey()
{
    return CLIENTUPDATE_DEFAULT_LIST_PUBLIC_KEY;
}

} // namespace platform
