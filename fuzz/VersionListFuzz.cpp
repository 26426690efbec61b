// libFuzzer harness for the version list: the bytes are loaded as Version.txt, and every
// section's values go through the rules the launcher and verlist apply to an entry (file name,
// the patch guard, digests, size, versions, the URL escaping of its path and name).
#include "base/Charset.h"
#include "config/IniFile.h"
#include "config/Version.h"
#include "update/ListRules.h"
#include "update/PatchGuard.h"

#include <cstdlib>
#include <string>

namespace {

std::u16string Value(config::IniFile& list, const char16_t* key)
{
    return list.GetText(key).ToU16String();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config::IniFile list;
    list.LoadFromMemory(reinterpret_cast<const char*>(data), size);
    for (const std::u16string& section : list.Sections()) {
        list.SelectSection(InternedString(std::u16string_view(section)));
        std::u16string file = Value(list, u"DownloadFile");
        std::u16string path = Value(list, u"DownloadPath");
        if (update::IsPlainFileName(file))
            update::ReservedPatchName(file, u"Client.exe");
        // A digest read is 32 (64) lowercase hexadecimal digits or nothing; a refused one
        // leaves nothing behind.
        std::string digest;
        bool read = update::ReadDigest(Value(list, u"MD5"), digest);
        if ((read && !digest.empty() && digest.size() != 32) || (!read && !digest.empty()))
            std::abort();
        read = update::ReadHexDigest(Value(list, u"SHA256"), 64, digest);
        if ((read && !digest.empty() && digest.size() != 64) || (!read && !digest.empty()))
            std::abort();
        update::CompareVersions(
            config::ParseVersion(Value(list, u"Version")), config::ParseVersion(section));
        // What the launcher requests is what a server finds: escaping undoes exactly.
        std::string literal = base::ToUtf8(path) + "/" + base::ToUtf8(file);
        std::string served = update::DecodeUrlPath(
            update::EncodeUrlPath(path + u"/") + update::EncodeUrlPath(file));
        if (served != update::DecodeUrlPath(literal) && literal.find('%') == std::string::npos)
            std::abort();
    }
    return 0;
}
