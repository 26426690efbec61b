// libFuzzer harness for the signed version list: the bytes are read as a public key file, and,
// split at their first NUL, as a signature file and the list it signs, judged against a fixed
// key as the launcher judges Version.txt. Expiry times read back to themselves.
#include "update/SignedList.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The public key the seed corpus was signed with (minisign, made for this harness).
constexpr std::string_view kPublicKey = FUZZ_LIST_PUBLIC_KEY;
// A fixed "now" before the seeds' expiry, so that a verified seed reaches the last rule.
constexpr int64_t kNow = 1'800'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<update::ListKey> keys = [] {
        auto parsed = update::ParsePublicKeys(kPublicKey);
        if (!parsed)
            std::abort();
        return *parsed;
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    update::ParsePublicKeys(input);

    size_t cut = input.find('\0');
    std::string signature(input.substr(0, cut));
    std::string_view list
        = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    update::ReadTrustedComment(signature);
    update::ListVerdict verdict = update::JudgeSignedList(list, signature, keys, "live", 0, kNow);
    if (verdict.refusal == update::ListRefusal::None && verdict.info.file != "Version.txt")
        std::abort(); // accepted for another file
    if (update::JudgeSignedList(list, std::nullopt, keys, "live", 0, kNow).refusal
        != update::ListRefusal::Unsigned)
        std::abort();

    if (std::optional<int64_t> seconds = update::ParseUtcTimeText(input.substr(0, 20))) {
        if (update::ParseUtcTimeText(update::UtcTimeText(*seconds)) != seconds)
            std::abort();
    }
    return 0;
}
