// SPDX-License-Identifier: MIT
#pragma once
// Which recognition languages to try, in order.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The Tesseract language for a language tag or locale name ("pt-BR", "en_US.UTF-8", "de"):
// nothing for tags we have no model name for, and for "C" and "POSIX".
std::optional<std::string> tesseract_language(std::string_view tag);

// pt-BR, pt-PT and en-US first, then the user's languages (LANGUAGE, a colon-separated list, then
// LC_ALL, LC_MESSAGES, LANG), mapped and without repeats.
std::vector<std::string> ocr_language_candidates(const std::function<const char*(const char*)>& getenv);

// The folder the Windows build reads its models from: TESSDATA_PREFIX when set, else the
// "tessdata" folder the packages put beside the program (`program_folder`, UTF-8). The Linux build
// leaves the choice to the library (TESSDATA_PREFIX, else Debian's model folder).
std::string windows_ocr_data_folder(const std::function<const char*(const char*)>& getenv,
                                    const std::string& program_folder);

}  // namespace varnel
