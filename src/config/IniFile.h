// An INI document with a current section: every configuration file the launcher reads.
#pragma once

#include "base/InternedString.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace config {

// The largest INI file read: far above any real one, small enough to read at once; anything
// bigger is refused unread.
inline constexpr size_t kMaxIniFileSize = 16 * 1024 * 1024;

// Section and key names are compared without regard to case; values are single-line, one per
// key. Text is decoded as UTF-8 after a UTF-8 signature, as UTF-16LE after its byte-order mark
// and in the ANSI charset otherwise; it is written in UTF-8 only in UTF-8 mode, which must be
// chosen before anything is loaded, and as UTF-16LE when it was read from UTF-16LE. Nothing is
// lost on the way: bytes that do not decode (and NUL bytes) come back out unchanged.
class IniFile {
public:
    // A new store: section "BOOT", empty document, UTF-8 mode off.
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Makes the name the current section; an empty name is the section without a name.
    void SelectSection(const InternedString& section);
    void SelectSection(const char16_t* section) { SelectSection(InternedString(section)); }
    const InternedString& CurrentSection() const { return m_section; }

    // Reads a file: the name as given, else the name inside the current folder. False when it
    // is missing or cannot be read (not a regular file, over 16 MiB, no access); the document
    // is then unchanged, and a file that exists but could not be read is never saved over.
    bool Load(const std::string& fileName);
    // Adds INI text held in memory; returns 0 on success or a negative error code.
    int LoadFromMemory(const char* bytes, size_t size);

    // The value of key in the current section; empty (with a trace line) when missing.
    InternedString GetText(const char16_t* key) const;
    // GetText, or the default when that is empty.
    InternedString GetString(const char16_t* key, const char16_t* defaultText = nullptr) const;
    // The decimal value of the text (C wide-text rules: leading space, sign, stop at the first
    // non-digit, 0 without digits); an empty text gives 0 or the default.
    int32_t GetInt(const char16_t* key) const;
    int32_t GetInt(const char16_t* key, int32_t defaultValue) const;

    // Sets key in the current section, creating both as needed. A null value only makes sure
    // the section exists and leaves the key unchanged. Texts that could not be read back as
    // one value (a line break anywhere, "=" in the key, "]" in the section) are refused.
    bool SetString(const char16_t* value, const char16_t* key);
    bool SetInt(const char16_t* key, int32_t value);

    // Writes the whole document to a file (a UTF-8 signature in UTF-8 mode). The file is
    // written beside the target and renamed over it, so a failed save leaves the old file.
    bool Save(const std::string& fileName) const;
    // The whole document as bytes, without a signature.
    std::string SaveToText() const;

    // The section names in the order they first appeared, and the keys of one section in
    // theirs, with each name's letter case as in the document.
    std::vector<std::u16string> Sections() const;
    std::vector<std::pair<std::u16string, std::u16string>> Entries(
        const std::u16string& section) const;

    // Switches to UTF-8 output; has no effect once the document holds data.
    void SetUtf8Mode();
    bool IsUtf8Mode() const;

private:
    bool Render(std::string& out, bool addSignature) const;

    struct Document;
    InternedString m_section;
    std::unique_ptr<Document> m_document;
    // Text read from a UTF-16LE file (with its mark) is written back as UTF-16LE.
    bool m_utf16 = false;
    // Files that exist but could not be read: never saved over.
    std::vector<std::string> m_refusedPaths;
};

} // namespace config
