// A temporary folder that tests work in; removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

// Gives each test a folder with a unique name and deletes the whole tree when the object goes.
// CurrentFolder switches the process's working folder and switches it back; declare it after the
// TempFolder it enters, so that it leaves before the folder is removed.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cu-test-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable string.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    // A copy would remove the same folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

    void Write(const std::string& name, const std::string& bytes, bool executable = false) const
    {
        // Writing "a/b/c.txt" first creates a and a/b, because the stream creates no folders.
        std::filesystem::create_directories((m_path / name).parent_path());
        std::ofstream(m_path / name, std::ios::binary) << bytes;
        if (executable)
            std::filesystem::permissions(m_path / name, std::filesystem::perms::owner_all,
                std::filesystem::perm_options::add);
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};

// Changes the current folder for the lifetime of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& path)
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

} // namespace testing_support
