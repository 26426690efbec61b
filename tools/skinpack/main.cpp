// skinpack: packs a skin folder into an encrypted archive, lists an archive, and extracts a
// resource the way the launcher finds it.
#include "base/Charset.h"
#include "base/Environment.h"
#include "base/InternedString.h"
#include "common/Options.h"
#include "platform/Backend.h"
#include "platform/FileSystem.h"
#include "platform/PngFile.h"
#include "platform/Settings.h"
#include "resources/SkinBitmap.h"
#include "resources/ZipResource.h"

#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
        "       skinpack convert FOLDER TARGET [--from CHARSET]\n"
        "       skinpack preview GAMEFOLDER OUTPUT.png [--size WxH] [--scale N]\n"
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
        "         the launcher reads; scripts already in UTF-16LE are copied unchanged, and\n"
        "         UTF-16 without a mark (recognised by its NUL bytes) or big-endian gets one.\n"
        "         A script that is not valid UTF-8 is refused, unless --from names the\n"
        "         charset it is written in (for example ISO-8859-1, CP1252 or GBK).\n"
        "preview  runs the launcher (clientupdate beside skinpack or in its parent folder,\n"
        "         or CLIENTUPDATE_BINARY) on GAMEFOLDER without a display until the skin's\n"
        "         window has painted once, and writes the window as OUTPUT.png (transparent\n"
        "         outside its shape). No update runs and nothing in GAMEFOLDER changes but\n"
        "         region caches; --size sets the screen (default 1920x1080), --scale the\n"
        "         device pixels to a skin pixel (1 to 3, default 1: a HiDPI screen is 2).\n");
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

int Extract(const std::string& gameFolder, const std::string& name, const char* outputName)
{
    // OUTPUT is named from where skinpack runs, not from the game folder it reads.
    std::string outputPath = outputName ? std::filesystem::absolute(outputName).string() : "";
    const char* output = outputName ? outputPath.c_str() : nullptr;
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

std::string Utf16LeWithMark(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    out.reserve(2 + text.size() * 2);
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// UTF-16 without a byte-order mark shows as NUL bytes: in the odd places for little-endian
// text, in the even places for big-endian. Text in any 8-bit charset has none.
enum class Utf16Guess { None, LittleEndian, BigEndian };
Utf16Guess GuessUtf16(const std::string& bytes)
{
    size_t evenNuls = 0;
    size_t oddNuls = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == 0)
            ++(i % 2 ? oddNuls : evenNuls);
    if (evenNuls + oddNuls == 0 || bytes.size() % 2)
        return Utf16Guess::None;
    if (oddNuls > evenNuls * 4)
        return Utf16Guess::LittleEndian;
    if (evenNuls > oddNuls * 4)
        return Utf16Guess::BigEndian;
    return Utf16Guess::None;
}

std::u16string Units(std::string_view bytes, bool bigEndian)
{
    std::u16string text;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        auto first = static_cast<unsigned char>(bytes[at]);
        auto second = static_cast<unsigned char>(bytes[at + 1]);
        text.push_back(
            static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    return text;
}

// A script as the launcher reads it: UTF-16LE after a byte-order mark. Nothing (with the
// reason) when its text cannot be read without guessing.
std::optional<std::string> ScriptAsUtf16(
    const std::string& bytes, const std::string& fromCharset, std::string& reason)
{
    std::string_view view(bytes);
    if (view.substr(0, 2) == "\xFF\xFE")
        return bytes;
    if (view.substr(0, 2) == "\xFE\xFF")
        return Utf16LeWithMark(Units(view.substr(2), true));
    switch (GuessUtf16(bytes)) {
    case Utf16Guess::LittleEndian:
        return Utf16LeWithMark(Units(view, false));
    case Utf16Guess::BigEndian:
        return Utf16LeWithMark(Units(view, true));
    case Utf16Guess::None:
        break;
    }
    if (view.find('\0') != std::string_view::npos) {
        reason = "holds NUL bytes but is not UTF-16 text";
        return std::nullopt;
    }
    if (!fromCharset.empty()) {
        std::optional<std::u16string> text = base::CharsetToUtf16(view, fromCharset);
        if (!text) {
            reason = "is not valid " + fromCharset + " text";
            return std::nullopt;
        }
        return Utf16LeWithMark(*text);
    }
    size_t skip = view.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::optional<std::u16string> text = base::Utf8ToUtf16(view.substr(skip));
    if (!text) {
        reason = "is not valid UTF-8; name its charset with --from (for example --from CP1252)";
        return std::nullopt;
    }
    return Utf16LeWithMark(*text);
}

int Convert(const std::string& folder, const std::string& target, const std::string& fromCharset)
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
        if (entry.path().extension() == ".nut") {
            std::string reason;
            std::optional<std::string> script = ScriptAsUtf16(bytes, fromCharset, reason);
            if (!script) {
                std::fprintf(stderr, "skinpack: %s %s\n", entry.path().c_str(), reason.c_str());
                return 1;
            }
            bytes = std::move(*script);
        }
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "skinpack: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return error ? 1 : 0;
}

// The launcher binary: CLIENTUPDATE_BINARY, or beside this program, or in its parent folder.
std::string LauncherBinary()
{
    if (std::optional<std::string> given = env::Text(env::Setting::Binary))
        return *given;
    std::filesystem::path self = std::filesystem::path(platform::ExecutablePath()).parent_path();
    for (const std::filesystem::path& candidate :
        { self / "clientupdate", self.parent_path() / "clientupdate" })
        if (platform::IsExecutableFile(candidate.string()))
            return candidate.string();
    return "clientupdate";
}

int Preview(const std::string& game, const std::string& output, const std::string& size,
    const std::string& scale)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(game, error)) {
        std::fprintf(stderr, "skinpack: %s is not a folder\n", game.c_str());
        return 1;
    }
    int width = 0, height = 0;
    if (!size.empty()
        && (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width < 320 || height < 240
            || width > 16384 || height > 16384)) {
        std::fprintf(stderr, "skinpack: --size wants WxH, for example 1280x720\n");
        return 2;
    }
    if (scale != "1" && scale != "2" && scale != "3") {
        std::fprintf(stderr, "skinpack: --scale wants 1, 2 or 3\n");
        return 2;
    }
    std::string target = fs::absolute(output, error).string();
    std::string binary = LauncherBinary();
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(game.c_str()) != 0)
            ::_exit(127);
        ::setenv("CLIENTUPDATE_DISPLAY", "headless", 1);
        ::setenv("CLIENTUPDATE_PREVIEW", target.c_str(), 1);
        if (width > 0)
            ::setenv("CLIENTUPDATE_SCREEN_SIZE", size.c_str(), 1);
        ::setenv("CLIENTUPDATE_SCALE", scale.c_str(), 1);
        std::string code = platform::HandOverCode();
        ::execl(binary.c_str(), binary.c_str(), code.c_str(), static_cast<char*>(nullptr));
        ::execlp(binary.c_str(), binary.c_str(), code.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "skinpack: cannot start %s\n", binary.c_str());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0)
        return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "skinpack: the launcher could not show the skin\n");
        return 1;
    }
    std::printf("%s\n", target.c_str());
    return 0;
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
    if (command == "convert") {
        std::string from = TakeOption(arguments, "--from").value_or("");
        if (arguments.size() == 3)
            return Convert(arguments[1], arguments[2], from);
    }
    if (command == "preview") {
        std::string size = TakeOption(arguments, "--size").value_or("");
        std::string scale = TakeOption(arguments, "--scale").value_or("1");
        if (arguments.size() == 3)
            return Preview(arguments[1], arguments[2], size, scale);
    }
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
