// SPDX-License-Identifier: MIT
// The settings file as load_app_config reads it, whatever is on disk. What loads must save, and
// what is saved must load back as an equal value, and save again as the same text.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.hpp"
#include "settings/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel;
    static fuzzing::FolderStorage storage(fuzzing::scratch_folder("settings"));
    const SettingsFile settings(storage);
    const auto file = storage.base() / kSettingsFolder / kSettingsFileName;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));

    auto loaded = settings.load();
    if (!loaded) {
        return 0;
    }
    if (!settings.save(*loaded)) {
        __builtin_trap();  // a value read from the file is always a value that can be written
    }
    std::ifstream in(file, std::ios::binary);
    const std::string first_text{std::istreambuf_iterator<char>(in), {}};
    // Equal as JSON values: an integral double is written without its fraction and comes back
    // as an integer of the same value.
    auto again = settings.load();
    if (!again || *again != *loaded) {
        __builtin_trap();
    }
    if (!settings.save(*again)) {
        __builtin_trap();
    }
    std::ifstream second(file, std::ios::binary);
    if (std::string{std::istreambuf_iterator<char>(second), {}} != first_text) {
        __builtin_trap();  // the written form is stable
    }
    return 0;
}
