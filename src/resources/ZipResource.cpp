// Skin resources from archives and folders.
#include "ZipResource.h"

#include "base/Charset.h"
#include "platform/Settings.h"

#include <zip.h>

#include <cstdio>

namespace resources {

namespace {

// Archive entry names longer than this are never found.
constexpr size_t kMaxEntryName = 255;

// A name from a script may not leave the skin folder: no absolute paths, no ".." segments.
bool IsContainedPath(const std::string& path)
{
    // An empty name or a leading slash is refused before any segment is looked at.
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // Compares whole segments between slashes: "a/../b" yields "a" and then "..", which is
    // refused, while "..a" passes. The `<=` also visits the empty segment after a trailing slash;
    // past the last segment `start` becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::unique_ptr<CZipResource> s_skinResources;

} // namespace

void OpenSkinResources()
{
    // The new set is filled before it replaces the old one, whose destructor then closes its
    // archives. The order of the two calls is the search order, so a file in "qzfile" hides one of
    // the same name in "skin".
    auto skin = std::make_unique<CZipResource>();
    skin->AddSource(InternedString(u"qzfile"), platform::ArchivePassword());
    skin->AddSource(InternedString(u"skin"), std::nullopt);
    s_skinResources = std::move(skin);
}

void CloseSkinResources()
{
    s_skinResources.reset();
}

CZipResource* SkinResources()
{
    // A borrowed pointer: it dangles once CloseSkinResources runs or OpenSkinResources replaces
    // the set.
    return s_skinResources.get();
}

CZipResource::~CZipResource()
{
    RemoveAll();
}

void CZipResource::AddSource(const InternedString& name, const std::optional<std::string>& password)
{
    Source source;
    source.name = name;
    std::string path = name.ToUtf8() + ".res";
    int error = 0;
    source.archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // Set on the archive handle itself, so FromArchive can open encrypted entries without passing
    // a password.
    if (source.archive && password)
        zip_set_default_password(source.archive, password->c_str());
    m_sources.push_back(std::move(source));
}

void CZipResource::RemoveAll()
{
    // Source has no destructor that closes its archive, so the handles must be discarded before
    // the list is cleared.
    for (Source& source : m_sources)
        if (source.archive)
            zip_discard(source.archive);
    m_sources.clear();
}

std::unique_ptr<MemeStream> CZipResource::FromArchive(zip* archive, const std::u16string& name)
{
    std::u16string lower = name;
    // Lowers ASCII letters only; other characters are looked up as they stand.
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    std::string utf8 = base::ToUtf8(lower);
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each make 300
    // and are not found.
    if (utf8.size() > kMaxEntryName)
        return nullptr;
    zip_int64_t index = zip_name_locate(archive, utf8.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return nullptr;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size must be known and within the limit before it is narrowed to int32_t and allocated
    // below.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE) || stat.size > static_cast<zip_uint64_t>(kMaxEntrySize))
        return nullptr;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return nullptr;
    auto stream = std::make_unique<MemeStream>(static_cast<int32_t>(stat.size));
    zip_int64_t read = stat.size > 0 ? zip_fread(file, stream->Data(), stat.size) : 0;
    zip_fclose(file);
    // A failed read gives -1 and a damaged entry may give fewer bytes; either way the partial
    // stream is dropped. The entry is already closed by then.
    if (read != static_cast<zip_int64_t>(stat.size))
        return nullptr;
    return stream;
}

std::unique_ptr<MemeStream> CZipResource::FromFolder(
    const Source& source, const std::u16string& name)
{
    // Unlike the archive lookup, this one keeps the letter case of the name.
    std::string relative = base::ToUtf8(name);
    if (!IsContainedPath(relative))
        return nullptr;
    std::string path = source.name.ToUtf8() + "/" + relative;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    std::unique_ptr<MemeStream> stream;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long length = std::ftell(file);
        // ftell reports failure as -1, and files obey the same size limit as archive entries.
        if (length >= 0 && length <= kMaxEntrySize && std::fseek(file, 0, SEEK_SET) == 0) {
            stream = std::make_unique<MemeStream>(static_cast<int32_t>(length));
            // An empty file gives an empty stream, not a missing resource. A short read drops the
            // stream but still reaches fclose.
            if (length > 0
                && std::fread(stream->Data(), 1, static_cast<size_t>(length), file)
                    != static_cast<size_t>(length))
                stream.reset();
        }
    }
    std::fclose(file);
    return stream;
}

std::unique_ptr<MemeStream> CZipResource::Open(const InternedString& name)
{
    std::u16string text = name.ToU16String();
    // For the skin resources the order is qzfile.res, qzfile/, skin.res, skin/; the first hit
    // wins.
    for (const Source& source : m_sources) {
        if (source.archive)
            if (auto stream = FromArchive(source.archive, text))
                return stream;
        if (auto stream = FromFolder(source, text))
            return stream;
    }
    return nullptr;
}

void CZipResource::Release(std::unique_ptr<MemeStream> stream)
{
    stream.reset();
}

std::optional<std::vector<uint8_t>> ReadResource(IResource& resources, const InternedString& name)
{
    std::unique_ptr<MemeStream> stream = resources.Open(name);
    if (!stream)
        return std::nullopt;
    // Ten bytes of content give a vector of twelve; the last two stay zero because only Length()
    // bytes are read into it.
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Length()) + 2, 0);
    stream->Read(bytes.data(), stream->Length());
    resources.Release(std::move(stream));
    return bytes;
}

} // namespace resources
