// SPDX-License-Identifier: MIT
#include "ocr/tesseract_ocr.hpp"

#include <cstdlib>
#include <stdexcept>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "hud_platform.hpp"
#include "ocr/ocr_languages.hpp"

namespace varnel {

namespace {

// The HUD shows digits, a sign and the MIL label. The blank keeps neighbouring words apart; the
// unfiltered pass also allows the usual misreadings of the label, which the value rules fold back.
constexpr const char* kRedWhitelist = "0123456789+-MIL ";
constexpr const char* kUnfilteredWhitelist = "0123456789+-MIL|HN ";
// Screen pixels have no physical resolution; a fixed one spares the engine its guess (and its
// warning) and matches the text heights it was trained on well enough at 1080p to 1440p.
constexpr int kSourceResolution = 70;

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

}  // namespace

struct TesseractOcr::Api {
    tesseract::TessBaseAPI api;
};

void limit_ocr_threads()
{
    // OMP_THREAD_LIMIT only counts when set before the process starts; an inactive outer level
    // has the same effect from inside. The setting belongs to the calling thread (a task ICV in
    // current libgomp), so every thread that recognises sets it for itself.
    omp_set_max_active_levels(0);
}

TesseractOcr::TesseractOcr(std::string language) : language_(std::move(language))
{
    auto first = load();
    if (!first) {
        throw std::runtime_error("cannot load the OCR language " + language_);
    }
    idle_.push_back(std::move(first));
    loaded_ = 1;
}

TesseractOcr::~TesseractOcr() = default;

std::unique_ptr<TesseractOcr::Api> TesseractOcr::load() const
{
    auto api = std::make_unique<Api>();
    if (api->api.Init(nullptr, language_.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        return nullptr;
    }
    // A missing model can still report success for a language list: check what was loaded.
    std::vector<std::string> loaded;
    api->api.GetLoadedLanguagesAsVector(&loaded);
    if (loaded.empty() || loaded.front() != language_) {
        return nullptr;
    }
    api->api.SetVariable("debug_file", "/dev/null");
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
        auto api = load();
        if (!api) {
            std::lock_guard lock(mutex_);
            --loaded_;
            return;
        }
        give_back(std::move(api));
    }
}

std::unique_ptr<TesseractOcr::Api> TesseractOcr::take()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto api = std::move(idle_.back());
            idle_.pop_back();
            return api;
        }
        ++loaded_;
    }
    auto api = load();
    if (!api) {
        std::lock_guard lock(mutex_);
        --loaded_;
    }
    return api;
}

void TesseractOcr::give_back(std::unique_ptr<Api> api)
{
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(api));
}

std::optional<std::vector<HudWord>> TesseractOcr::recognise(const HudFrame& image, OcrPass pass)
{
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t{image.width} * image.height * 4) {
        return std::nullopt;
    }
    limit_ocr_threads();
    auto engine = take();
    if (!engine) {
        return std::nullopt;
    }
    tesseract::TessBaseAPI& api = engine->api;

    // The red pass reads dark text on a light page, as the models expect: the mask inverted to
    // one grey byte per pixel. The unfiltered pass gets the colours, in RGB order.
    std::vector<unsigned char> pixels;
    int bytes_per_pixel = 0;
    const std::size_t count = std::size_t{image.width} * image.height;
    if (pass == OcrPass::red_text) {
        bytes_per_pixel = 1;
        pixels.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i] = static_cast<unsigned char>(255 - image.pixels[i * 4]);
        }
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        api.SetVariable("tessedit_char_whitelist", kRedWhitelist);
    } else {
        bytes_per_pixel = 3;
        pixels.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i * 3] = image.pixels[i * 4 + 2];
            pixels[i * 3 + 1] = image.pixels[i * 4 + 1];
            pixels[i * 3 + 2] = image.pixels[i * 4];
        }
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api.SetVariable("tessedit_char_whitelist", kUnfilteredWhitelist);
    }
    api.SetImage(pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), bytes_per_pixel,
                 static_cast<int>(image.width) * bytes_per_pixel);
    api.SetSourceResolution(kSourceResolution);

    std::optional<std::vector<HudWord>> words;
    if (api.Recognize(nullptr) == 0) {
        words.emplace();
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            do {
                std::unique_ptr<char, TextDeleter> text(it->GetUTF8Text(tesseract::RIL_WORD));
                int left = 0;
                int top = 0;
                int right = 0;
                int bottom = 0;
                if (text == nullptr || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                    continue;
                }
                auto trimmed = trim_blanks(text.get());
                if (trimmed.empty()) {
                    continue;
                }
                words->push_back(HudWord{std::move(trimmed), static_cast<float>(left), static_cast<float>(right),
                                         static_cast<float>(top)});
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    api.Clear();
    give_back(std::move(engine));
    return words;
}

std::unique_ptr<OcrEngine> create_ocr_engine()
{
    limit_ocr_threads();
    for (const auto& language : ocr_language_candidates([](const char* name) { return std::getenv(name); })) {
        try {
            auto engine = std::make_unique<TesseractOcr>(language);
            // One engine is loaded up front; a reading that overlaps another (a late one and a new
            // one) loads a second on demand. Each engine holds its model, tens of megabytes.
            engine->warm_up(1);
            return engine;
        } catch (const std::exception&) {
            // Not installed: try the next language.
        }
    }
    return nullptr;
}

}  // namespace varnel
