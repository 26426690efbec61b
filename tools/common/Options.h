// Command-line options of the tools: "--name value" pairs taken out of the argument list.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Removes the first "--name value" pair from `arguments` and returns the value (none when the
// option is not given).
inline std::optional<std::string> TakeOption(
    std::vector<std::string>& arguments, const std::string& name)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) {
            std::string value = arguments[i + 1];
            arguments.erase(arguments.begin() + static_cast<long>(i),
                arguments.begin() + static_cast<long>(i) + 2);
            return value;
        }
    }
    return std::nullopt;
}

// Removes the flag `name` from `arguments`; true when it was there.
inline bool TakeFlag(std::vector<std::string>& arguments, const std::string& name)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == name) {
            arguments.erase(arguments.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}
