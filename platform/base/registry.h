// A small registry in a settings file: keys of backslash-separated names, each holding
// named values that are either strings (GBK) or 32-bit integers.
// The file is $VELORA_REGISTRY, else ~/.config/Velora/registry.ini.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace plat {

class ERegistryException : public Exception {
    using Exception::Exception;
};

using RegValue = std::variant<AnsiString, int32_t>;

class Registry {
public:
    // Path of the settings file in use.
    static std::string FilePath();

    static bool KeyExists(const std::string& key);
    static void CreateKey(const std::string& key);
    // Removes a key with its values and sub-keys.
    static void DeleteKey(const std::string& key);

    static std::optional<RegValue> ReadValue(const std::string& key, const std::string& name);
    // A string value; raises ERegistryException when the value exists with another type.
    static std::optional<AnsiString> ReadString(const std::string& key, const std::string& name);
    static void WriteString(const std::string& key, const std::string& name, const AnsiString& value);
    static void WriteInteger(const std::string& key, const std::string& name, int32_t value);
    static void DeleteValue(const std::string& key, const std::string& name);

    // Runs calls that read and write on one copy of the file, written once at the end (raising
    // ERegistryException when that fails). A batch inside a batch joins it.
    static void Batch(const std::function<void()>& calls);
};

}  // namespace plat
