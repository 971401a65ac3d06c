// SPDX-License-Identifier: MIT
#include "common/ocr/tesseract_ocr.hpp"

#include <cstdlib>
#include <stdexcept>

#ifdef _OPENMP
#include <omp.h>
#endif
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "util/win_text.hpp"
#endif

#include "common/ocr/ocr_languages.hpp"
#include "hud_platform.hpp"

namespace varnel {

namespace {

// Screen pixels have no physical resolution; a fixed one spares the engine its guess (and its
// warning) and matches the text heights it was trained on well enough at 1080p to 1440p.
constexpr int kSourceResolution = 70;

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

std::string trim_blanks(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

#ifdef _WIN32
// The library opens its files with the narrow C functions, which on Windows take the ANSI code
// page, not UTF-8: a model folder under a user name like "João" would not open. Models are read
// here instead, through the wide-character path.
bool read_model_file(const char* name, std::vector<char>* data)
{
    std::ifstream file(std::filesystem::path(win::to_wide(name)), std::ios::binary);
    if (!file) {
        return false;
    }
    file.seekg(0, std::ios::end);
    const auto size = file.tellg();
    if (size <= 0) {
        return false;
    }
    file.seekg(0, std::ios::beg);
    data->resize(static_cast<std::size_t>(size));
    return static_cast<bool>(file.read(data->data(), size));
}

std::string program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    return win::to_utf8(std::filesystem::path(path).parent_path().native());
}

// The model folder (see windows_ocr_data_folder), found once.
const std::string& model_folder()
{
    static const std::string folder = [] {
        std::string prefix;
        if (const wchar_t* value = _wgetenv(L"TESSDATA_PREFIX"); value != nullptr) {
            prefix = win::to_utf8(value);
        }
        return windows_ocr_data_folder(
            [&prefix](const char* name) {
                return std::string_view(name) == "TESSDATA_PREFIX" && !prefix.empty() ? prefix.c_str() : nullptr;
            },
            program_folder());
    }();
    return folder;
}
#endif

tesseract::PageSegMode page_mode(OcrLayout layout)
{
    switch (layout) {
    case OcrLayout::single_block: return tesseract::PSM_SINGLE_BLOCK;
    case OcrLayout::sparse_text: return tesseract::PSM_SPARSE_TEXT;
    case OcrLayout::single_line:
    case OcrLayout::unknown: break;
    }
    return tesseract::PSM_SINGLE_LINE;
}

}  // namespace

struct TesseractOcr::Api {
    tesseract::TessBaseAPI api;
};

// One pooled engine, taken for the length of one read and given back when the lease ends; a
// new engine is loaded when none is idle. Empty when that load fails.
class TesseractOcr::Lease {
public:
    explicit Lease(TesseractOcr& owner) : owner_(owner)
    {
        {
            std::lock_guard lock(owner_.mutex_);
            if (!owner_.idle_.empty()) {
                api_ = std::move(owner_.idle_.back());
                owner_.idle_.pop_back();
                return;
            }
            ++owner_.loaded_;
        }
        api_ = owner_.load(owner_.model_);
        if (!api_) {
            std::lock_guard lock(owner_.mutex_);
            --owner_.loaded_;
        }
    }
    ~Lease()
    {
        if (api_) {
            std::lock_guard lock(owner_.mutex_);
            owner_.idle_.push_back(std::move(api_));
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return api_ != nullptr; }
    tesseract::TessBaseAPI& api() { return api_->api; }

private:
    TesseractOcr& owner_;
    std::unique_ptr<Api> api_;
};

void limit_ocr_threads()
{
    // OMP_THREAD_LIMIT only counts when set before the process starts; an inactive outer level
    // has the same effect from inside. The setting belongs to the calling thread (a task ICV in
    // current libgomp), so every thread that recognises sets it for itself. The Windows build's
    // library has no OpenMP: nothing to cap.
#ifdef _OPENMP
    omp_set_max_active_levels(0);
#endif
}

TesseractOcr::TesseractOcr(std::string language, TesseractOptions options)
    : language_(std::move(language)), model_(language_), options_(std::move(options))
{
    // The engine exists only when its language is installed, whichever model then reads.
    auto first = load(language_);
    if (!first) {
        throw std::runtime_error("cannot load the OCR language " + language_);
    }
    if (!options_.model.empty() && options_.model != language_) {
        if (auto preferred = load(options_.model)) {
            model_ = options_.model;
            first = std::move(preferred);
        }
    }
    idle_.push_back(std::move(first));
    loaded_ = 1;
}

TesseractOcr::~TesseractOcr() = default;

std::unique_ptr<TesseractOcr::Api> TesseractOcr::load(const std::string& model) const
{
    // The image library (Leptonica) prints its errors and warnings on stderr. None is ours to act
    // on: the engine reports its failures through its results. The Windows build has no image
    // format libraries, and the engine still asks for them: each engine draws its debugging font
    // from images kept as TIFF, and each text line's image makes a round trip through PNG in
    // memory (Leptonica falls back to BMP, losslessly). Every engine and reading printed lines
    // about it. LEPT_MSG_SEVERITY, when set, still decides. The setting is process-wide and read
    // by every call into the library, so it is written once, before the first engine exists.
    static std::once_flag quiet_images;
    std::call_once(quiet_images, [] {
        setMsgSeverity(std::getenv("LEPT_MSG_SEVERITY") != nullptr ? L_SEVERITY_EXTERNAL : L_SEVERITY_NONE);
    });
    auto api = std::make_unique<Api>();
    // The dictionaries can only be left out while the model loads.
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (options_.dictionaries != Dictionaries::on) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
#ifdef _WIN32
    // Tesseract prints to the console for a model it cannot open, and only the English one ships
    // beside the program: a language without its file is passed over quietly.
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(
            std::filesystem::path(win::to_wide(model_folder())) / win::to_wide(model + ".traineddata"), unknown)) {
        return nullptr;
    }
    const int failed = api->api.Init(model_folder().c_str(), 0, model.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                                     &names, &values, false, read_model_file);
#else
    const int failed = api->api.Init(nullptr, model.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
#endif
    if (failed != 0) {
        return nullptr;
    }
    // A missing model can still report success for a language list: check what was loaded.
    std::vector<std::string> loaded;
    api->api.GetLoadedLanguagesAsVector(&loaded);
    if (loaded.empty() || loaded.front() != model) {
        return nullptr;
    }
    // The engine's messages go to a file named by a process-wide setting, which every engine
    // reads as it prints: it is written once, before any engine is handed out.
    static std::once_flag silenced;
    std::call_once(silenced, [&api] { api->api.SetVariable("debug_file", kNullDevice); });
    return api;
}

void TesseractOcr::warm_up(std::size_t count)
{
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (loaded_ >= count) {
                return;
            }
            ++loaded_;
        }
        auto api = load(model_);
        std::lock_guard lock(mutex_);
        if (!api) {
            --loaded_;
            return;
        }
        idle_.push_back(std::move(api));
    }
}

std::optional<std::vector<OcrWord>> TesseractOcr::read(const OcrImage& image, const OcrRequest& request)
{
    const int bytes_per_pixel = image.format == OcrPixels::rgb ? 3 : image.format == OcrPixels::grey ? 1 : 0;
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || bytes_per_pixel == 0) {
        return std::nullopt;
    }
    limit_ocr_threads();
    Lease engine(*this);
    if (!engine) {
        return std::nullopt;
    }
    tesseract::TessBaseAPI& api = engine.api();
    api.SetPageSegMode(page_mode(request.layout));
    api.SetVariable("tessedit_char_whitelist", request.whitelist.c_str());
    api.SetVariable("tessedit_do_invert", request.inverted_retry == InvertedRetry::off ? "0" : "1");
    api.SetImage(image.pixels, image.width, image.height, bytes_per_pixel, image.width * bytes_per_pixel);
    api.SetSourceResolution(kSourceResolution);
    std::optional<std::vector<OcrWord>> words;
    if (api.Recognize(nullptr) == 0) {
        words.emplace();
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            do {
                std::unique_ptr<char, TextDeleter> text(it->GetUTF8Text(tesseract::RIL_WORD));
                OcrWord word;
                if (text == nullptr ||
                    !it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) {
                    continue;
                }
                word.text = trim_blanks(text.get());
                if (word.text.empty()) {
                    continue;
                }
                word.confidence = it->Confidence(tesseract::RIL_WORD);
                words->push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    api.Clear();
    return words;
}

std::unique_ptr<OcrEngine> create_ocr_engine()
{
    return create_ocr_engine(TesseractOptions{});
}

std::unique_ptr<OcrEngine> create_ocr_engine(TesseractOptions options)
{
    limit_ocr_threads();
    for (const auto& language : ocr_language_candidates([](const char* name) { return std::getenv(name); })) {
        try {
            auto engine = std::make_unique<TesseractOcr>(language, options);
            // One engine is loaded up front. A reading's two passes run at once and the
            // unfiltered pass reads the light line on another thread meanwhile, so the first
            // reading loads two more alongside, and a reading that overlaps another (a late one
            // and a new one) more on demand. Each engine holds its model, about 12 MB.
            engine->warm_up(1);
            return engine;
        } catch (const std::exception&) {
            // Not installed: try the next language.
        }
    }
    return nullptr;
}

}  // namespace varnel
