// skinpack: packs a skin folder into an encrypted archive, lists an archive, and extracts a
// resource the way the launcher finds it.
#include "base/Charset.h"
#include "base/InternedString.h"
#include "common/Options.h"
#include "platform/Backend.h"
#include "platform/PngFile.h"
#include "platform/Settings.h"
#include "resources/SkinBitmap.h"
#include "resources/ZipResource.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Usage(std::FILE* out)
{
    std::fprintf(out,
        "usage: skinpack pack FOLDER ARCHIVE [--password P]\n"
        "       skinpack list ARCHIVE [--password P]\n"
        "       skinpack extract GAMEFOLDER NAME [OUTPUT]\n"
        "       skinpack decode GAMEFOLDER NAME OUTPUT.png [--depth 32|565|555]\n"
        "       skinpack convert FOLDER TARGET\n"
        "\n"
        "pack     puts every file below FOLDER into ARCHIVE (replaced as a whole), each entry\n"
        "         encrypted with the traditional ZIP scheme; the password defaults to the\n"
        "         launcher's archive password (CLIENTUPDATE_ARCHIVE_PASSWORD).\n"
        "list     prints each entry's size and name.\n"
        "extract  reads NAME from GAMEFOLDER exactly as the launcher would (qzfile.res, folder\n"
        "         qzfile, skin.res, folder skin) and writes it to OUTPUT or standard output.\n"
        "decode   loads the image NAME as the launcher would (same sources, and the same name\n"
        "         with jpg, png or bmp in its place when missing), converts it to the desktop\n"
        "         layout chosen by --depth (32 bits, 16 bits R5G6B5 or 16 bits X1R5G5B5;\n"
        "         default 32) and writes what the launcher would draw as a PNG file.\n"
        "convert  copies the skin FOLDER to TARGET, writing every .nut script that is UTF-8\n"
        "         (with or without a signature) as UTF-16LE with a byte-order mark, the form\n"
        "         the launcher reads; scripts already in UTF-16LE are copied unchanged.\n");
}

std::string PasswordOption(std::vector<std::string>& arguments)
{
    return TakeOption(arguments, "--password").value_or(platform::ArchivePassword());
}

int Pack(const std::string& folder, const std::string& archivePath, const std::string& password)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "skinpack: %s is not a folder\n", folder.c_str());
        return 1;
    }
    std::string temporary = archivePath + ".tmp";
    int zipError = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError);
    if (!archive) {
        std::fprintf(stderr, "skinpack: cannot create %s\n", temporary.c_str());
        return 1;
    }
    bool ok = true;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        std::string name = fs::relative(entry.path(), folder).generic_string();
        zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
        zip_int64_t index = source
            ? zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
            : -1;
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            break;
        }
        if (!password.empty()
            && zip_file_set_encryption(
                   archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, password.c_str())
                != 0) {
            ok = false;
            break;
        }
    }
    if (!ok || error) {
        zip_discard(archive);
        std::remove(temporary.c_str());
        std::fprintf(stderr, "skinpack: cannot pack %s\n", folder.c_str());
        return 1;
    }
    if (zip_close(archive) != 0 || std::rename(temporary.c_str(), archivePath.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "skinpack: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    return 0;
}

int List(const std::string& archivePath, const std::string& password)
{
    int zipError = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &zipError);
    if (!archive) {
        std::fprintf(stderr, "skinpack: cannot open %s\n", archivePath.c_str());
        return 1;
    }
    zip_set_default_password(archive, password.c_str());
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0)
            std::printf("%10llu  %s\n", static_cast<unsigned long long>(stat.size), stat.name);
    }
    zip_discard(archive);
    return 0;
}

// Opens the skin resources of GAMEFOLDER as the launcher does.
bool EnterGameFolder(const std::string& gameFolder)
{
    std::error_code error;
    std::filesystem::current_path(gameFolder, error);
    if (error) {
        std::fprintf(stderr, "skinpack: cannot enter %s\n", gameFolder.c_str());
        return false;
    }
    resources::OpenSkinResources();
    return true;
}

int Extract(const std::string& gameFolder, const std::string& name, const char* output)
{
    if (!EnterGameFolder(gameFolder))
        return 1;
    auto stream = resources::SkinResources()->Open(InternedString::FromUtf8(name));
    if (!stream) {
        std::fprintf(stderr, "skinpack: %s is not in the skin resources\n", name.c_str());
        return 1;
    }
    std::FILE* out = output ? std::fopen(output, "wb") : stdout;
    if (!out) {
        std::fprintf(stderr, "skinpack: cannot write %s\n", output);
        return 1;
    }
    bool ok = std::fwrite(stream->Data(), 1, static_cast<size_t>(stream->Length()), out)
        == static_cast<size_t>(stream->Length());
    if (output)
        ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}

int Decode(std::vector<std::string> arguments)
{
    std::string depth = TakeOption(arguments, "--depth").value_or("32");
    if (arguments.size() != 4 || (depth != "32" && depth != "565" && depth != "555")) {
        Usage(stderr);
        return 2;
    }
    std::string output = std::filesystem::absolute(arguments[3]).string();
    platform::DesktopBitsPerPixel = depth == "32" ? 32 : 16;
    platform::DesktopIsR5G6B5 = depth == "565";
    if (!EnterGameFolder(arguments[1]))
        return 1;
    platform::HBITMAP bitmap = resources::LoadSkinBitmap(InternedString::FromUtf8(arguments[2]));
    if (!bitmap) {
        std::fprintf(stderr, "skinpack: %s is not in the skin resources\n", arguments[2].c_str());
        return 1;
    }
    if (bitmap->BitsPerPixel() == 1) {
        std::fprintf(stderr, "skinpack: %s is not a picture the launcher can decode\n",
            arguments[2].c_str());
        return 1;
    }
    if (!platform::SaveBitmapPng(*bitmap, platform::DesktopIsR5G6B5, output)) {
        std::fprintf(stderr, "skinpack: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%dx%d\n", bitmap->Width(), bitmap->Height());
    return 0;
}

// A script as the launcher reads it: UTF-16LE after a byte-order mark.
std::string ScriptAsUtf16(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return bytes;
    size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::u16string text = base::FromUtf8(std::string_view(bytes).substr(skip));
    std::string out = "\xFF\xFE";
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

int Convert(const std::string& folder, const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "skinpack: %s is not a folder\n", folder.c_str());
        return 1;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        fs::path out = fs::path(target) / fs::relative(entry.path(), folder);
        fs::create_directories(out.parent_path(), error);
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (entry.path().extension() == ".nut")
            bytes = ScriptAsUtf16(bytes);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "skinpack: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return error ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        Usage(arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    std::string command = arguments[0];
    if (command == "decode")
        return Decode(arguments);
    if (command == "convert" && arguments.size() == 3)
        return Convert(arguments[1], arguments[2]);
    std::string password = PasswordOption(arguments);
    if (command == "pack" && arguments.size() == 3)
        return Pack(arguments[1], arguments[2], password);
    if (command == "list" && arguments.size() == 2)
        return List(arguments[1], password);
    if (command == "extract" && (arguments.size() == 3 || arguments.size() == 4))
        return Extract(
            arguments[1], arguments[2], arguments.size() == 4 ? arguments[3].c_str() : nullptr);
    Usage(stderr);
    return 2;
}
