// Interning a text that is already present, against an unordered_map lookup in the same run.
#include "RatioReporter.h"
#include "base/StringTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>

namespace {

// 24 characters, like a typical key or control name.
const std::u16string kText = u"ServerListSelectionZone1";
constexpr int kOthers = 1000;

std::u16string Other(int i)
{
    std::string text = "other text " + std::to_string(i);
    return std::u16string(text.begin(), text.end());
}

void InternExisting(benchmark::State& state)
{
    base::StringTable table;
    for (int i = 0; i < kOthers; ++i)
        table.Intern(Other(i));
    int32_t handle = table.Intern(kText);
    int64_t references = 1;
    for (auto _ : state) {
        int32_t again = table.Intern(kText.data(), static_cast<int32_t>(kText.size()));
        benchmark::DoNotOptimize(again);
        ++references;
    }
    while (references-- > 0)
        table.Release(handle);
}
BENCHMARK(InternExisting);

// Heterogeneous lookup, so the map is not charged for building a key string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const
    {
        return std::hash<std::u16string_view>()(text);
    }
};

void UnorderedMapLookup(benchmark::State& state)
{
    std::unordered_map<std::u16string, int, TextHash, std::equal_to<>> map;
    for (int i = 0; i < kOthers; ++i)
        map.emplace(Other(i), i);
    map.emplace(kText, -1);
    // The lookup takes the text as the caller has it: a pointer and a length.
    const char16_t* text = kText.data();
    size_t length = kText.size();
    for (auto _ : state) {
        auto found = map.find(std::u16string_view(text, length));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(UnorderedMapLookup);

} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, [](RatioReporter& reporter) {
        reporter.PrintRatio(
            "intern / unordered_map lookup", "InternExisting", "UnorderedMapLookup", 1.5);
    });
}
