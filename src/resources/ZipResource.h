// The skin resources: an ordered list of sources, each a password-protected archive
// ("<name>.res") and a folder ("<name>"), searched for a file by name.
#pragma once

#include "MemeStream.h"
#include "base/InternedString.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace resources {

// Hands out resources as in-memory streams.
class IResource {
public:
    virtual ~IResource() = default;
    // The whole resource, or nothing.
    virtual std::unique_ptr<MemeStream> Open(const InternedString& name) = 0;
    // Gives a stream back (it is destroyed).
    virtual void Release(std::unique_ptr<MemeStream> stream) = 0;
};

class CZipResource final : public IResource {
public:
    // The largest entry unpacked from an archive; larger ones count as missing.
    static constexpr int64_t kMaxEntrySize = 64 * 1024 * 1024;

    CZipResource() = default;
    ~CZipResource() override;
    CZipResource(const CZipResource&) = delete;
    CZipResource& operator=(const CZipResource&) = delete;

    // Appends a source; its archive is opened now (a failure leaves only the folder).
    void AddSource(const InternedString& name, const std::optional<std::string>& password);
    std::unique_ptr<MemeStream> Open(const InternedString& name) override;
    void Release(std::unique_ptr<MemeStream> stream) override;
    // Closes every archive and forgets every source.
    void RemoveAll();

private:
    struct Source {
        zip* archive = nullptr;
        InternedString name;
    };
    std::unique_ptr<MemeStream> FromArchive(zip* archive, const std::u16string& name);
    std::unique_ptr<MemeStream> FromFolder(const Source& source, const std::u16string& name);
    std::vector<Source> m_sources;
};

// Opens the process-wide skin resources of the current folder: "qzfile" (its archive with the
// archive password) and then "skin". CloseSkinResources closes and forgets them.
void OpenSkinResources();
void CloseSkinResources();
// The process-wide skin resources while they are open, else null.
CZipResource* SkinResources();

// The whole resource followed by two zero bytes (so it can be read as text), or nothing.
std::optional<std::vector<uint8_t>> ReadResource(IResource& resources, const InternedString& name);

} // namespace resources
