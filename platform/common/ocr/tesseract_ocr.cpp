// SPDX-License-Identifier: MIT
#include "common/ocr/tesseract_ocr.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "hud_platform.hpp"
#include "hud_recog/hud_text_rules.hpp"
#include "hud_recog/hud_text_image.hpp"
#include "common/ocr/ocr_languages.hpp"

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

TesseractOcr::TesseractOcr(std::string language, TesseractSettings settings)
    : language_(std::move(language)), model_(language_), settings_(std::move(settings))
{
    // The engine exists only when its language is installed, whichever model then reads.
    auto first = load(language_);
    if (!first) {
        throw std::runtime_error("cannot load the OCR language " + language_);
    }
    if (!settings_.model.empty() && settings_.model != language_) {
        if (auto preferred = load(settings_.model)) {
            model_ = settings_.model;
            first = std::move(preferred);
        }
    }
    idle_.push_back(std::move(first));
    loaded_ = 1;
}

TesseractOcr::~TesseractOcr() = default;

std::unique_ptr<TesseractOcr::Api> TesseractOcr::load() const
{
    return load(model_);
}

std::unique_ptr<TesseractOcr::Api> TesseractOcr::load(const std::string& model) const
{
    auto api = std::make_unique<Api>();
    // The dictionaries can only be left out while the model loads.
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!settings_.dictionaries) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api->api.Init(nullptr, model.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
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
    std::call_once(silenced, [&api] { api->api.SetVariable("debug_file", "/dev/null"); });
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

namespace {

struct Confidence {
    float mean = 0;    // of the words, 0 to 100
    float lowest = 0;  // of the least sure word
    float text = 0;  // each word's confidence times its length: how much text was read how surely
};

// Runs one recognition of a grey image and maps the word boxes through `place` back to the
// caller's pixels. Nothing when the engine fails.
template <typename Place>
std::optional<std::vector<HudWord>> read_words(tesseract::TessBaseAPI& api, const unsigned char* pixels, int width,
                                               int height, int bytes_per_pixel, tesseract::PageSegMode mode,
                                               const char* whitelist, Place place,
                                               Confidence* confidence = nullptr)
{
    api.SetPageSegMode(mode);
    api.SetVariable("tessedit_char_whitelist", whitelist);
    api.SetImage(pixels, width, height, bytes_per_pixel, width * bytes_per_pixel);
    api.SetSourceResolution(kSourceResolution);
    std::optional<std::vector<HudWord>> words;
    float confidence_sum = 0;
    float weighted_sum = 0;
    float lowest = 100;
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
                const float word_confidence = it->Confidence(tesseract::RIL_WORD);
                confidence_sum += word_confidence;
                lowest = std::min(lowest, word_confidence);
                weighted_sum += word_confidence * static_cast<float>(trimmed.size());
                words->push_back(place(std::move(trimmed), left, right, top));
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    if (confidence != nullptr) {
        confidence->mean = words && !words->empty() ? confidence_sum / static_cast<float>(words->size()) : 0.0f;
        confidence->text = weighted_sum;
        confidence->lowest = words && !words->empty() ? lowest : 0.0f;
    }
    api.Clear();
    return words;
}

std::optional<std::vector<HudWord>> read_prepared(tesseract::TessBaseAPI& api, const ocr::PreparedImage& prepared,
                                                  tesseract::PageSegMode mode, const char* whitelist,
                                                  Confidence* confidence = nullptr)
{
    return read_words(
        api, prepared.image.pixels.data(), prepared.image.width, prepared.image.height, 1, mode, whitelist,
        [&prepared](std::string text, int left, int right, int top) {
            return HudWord{std::move(text), prepared.source_x(left), prepared.source_x(right), prepared.source_y(top)};
        },
        confidence);
}

HudWord as_is(std::string text, int left, int right, int top)
{
    return HudWord{std::move(text), static_cast<float>(left), static_cast<float>(right), static_cast<float>(top)};
}

bool any_number(const std::optional<std::vector<HudWord>>& words)
{
    if (!words) {
        return false;
    }
    for (const HudWord& word : *words) {
        if (parse_leading_int(word.text)) {
            return true;
        }
    }
    return false;
}

// Only the MIL label was read.
bool only_label(const std::optional<std::vector<HudWord>>& words)
{
    return words && words->size() == 1 && words->front().text == "MIL";
}

// Whether the word the value comes from (the right-most with a number, as pick_value takes it)
// has no digit after its number: in "7I5MIL" the engine read a "1" as the label's "I", and the
// value 7 is wrong.
bool whole_number(const std::vector<HudWord>& words)
{
    const HudWord* chosen = nullptr;
    for (const HudWord& word : words) {
        if (parse_leading_int(word.text) && (chosen == nullptr || word.right >= chosen->right)) {
            chosen = &word;
        }
    }
    if (chosen == nullptr) {
        return true;
    }
    const std::string& text = chosen->text;
    std::size_t i = text.find_first_of("0123456789");
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    return text.find_first_of("0123456789", i) == std::string::npos;
}

// The value of a reading, as pick_value takes it, when its number is whole.
std::optional<int> whole_value(const std::vector<HudWord>& words)
{
    const auto value = pick_value(words);
    return value && whole_number(words) ? value : std::nullopt;
}

// The value the fallback takes from a reading of the whole crop: that of its MIL-labelled words,
// when there are two or more of them (the HUD's list), and its number is whole.
std::optional<int> list_value(const std::vector<HudWord>& words)
{
    std::vector<HudWord> labels;
    for (const HudWord& word : words) {
        if (is_mil_label(word.text)) {
            labels.push_back(word);
        }
    }
    return labels.size() >= 2 ? whole_value(labels) : std::nullopt;
}

// Reads the line drawn from the crop's shades of its colour at two glyph heights; their words
// when both give the same whole value, else none.
std::optional<std::vector<HudWord>> read_shaded(tesseract::TessBaseAPI& api, const HudFrame& mask,
                                                ocr::RedTextOptions options, int first_height, int second_height)
{
    options.shaded = true;
    options.drop_last = 0;
    std::optional<std::vector<HudWord>> agreed;
    std::optional<int> value;
    for (const int glyph_height : {first_height, second_height}) {
        options.glyph_height = glyph_height;
        const auto line = ocr::prepare_red_text(mask, options);
        auto words = line ? read_prepared(api, *line, tesseract::PSM_SINGLE_LINE, kRedWhitelist) : std::nullopt;
        const auto read = words ? whole_value(*words) : std::nullopt;
        if (!read || (value && *read != *value)) {
            return std::nullopt;
        }
        if (!value) {
            value = read;
            agreed = std::move(words);
        }
    }
    return agreed;
}

// Reads a line that gave a value again at another glyph height, and when that reads another
// value, at a third: keeps the value two readings agree on, none when no two do.
std::vector<HudWord> vote(tesseract::TessBaseAPI& api, const HudFrame& mask, ocr::RedTextOptions options,
                          std::vector<HudWord> first, int low, int high)
{
    // The engine now and then reads a digit as a neighbour of its shape (5 as 9, 0 as 6) with
    // full confidence; the same line at other sizes rarely repeats the mistake. Values are
    // compared as wide integers, kNone standing for no value or a number broken by a letter (no
    // vote for its first digits).
    constexpr long long kNone = std::numeric_limits<long long>::min();
    auto value_of = [](const std::vector<HudWord>& words) {
        const auto value = whole_value(words);
        return value ? static_cast<long long>(*value) : kNone;
    };
    if (!pick_value(first).has_value()) {
        return first;
    }
    const long long value = value_of(first);
    // The words at another height (empty when nothing was read).
    auto read_at = [&](int glyph_height) {
        options.glyph_height = glyph_height;
        const auto line = ocr::prepare_red_text(mask, options);
        auto words = line ? read_prepared(api, *line, tesseract::PSM_SINGLE_LINE, kRedWhitelist) : std::nullopt;
        return words ? std::move(*words) : std::vector<HudWord>{};
    };
    auto second = read_at(low);
    const long long second_value = value_of(second);
    if (value != kNone && (second_value == kNone || second_value == value)) {
        return first;  // agreed, or abstained: small glyphs such as a lone "0" are not read at every size
    }
    const long long third_value = value_of(read_at(high));
    if (value != kNone && third_value == value) {
        return first;
    }
    if (second_value != kNone && third_value == second_value) {
        return second;
    }
    return {};  // no two readings agree: no value rather than a wrong one
}

// Turns the engine's inverted retry of unsure lines off while it lives.
class InvertedRetryOff {
public:
    explicit InvertedRetryOff(tesseract::TessBaseAPI& api) : api_(api) { api_.SetVariable("tessedit_do_invert", "0"); }
    ~InvertedRetryOff() { api_.SetVariable("tessedit_do_invert", "1"); }
    InvertedRetryOff(const InvertedRetryOff&) = delete;
    InvertedRetryOff& operator=(const InvertedRetryOff&) = delete;

private:
    tesseract::TessBaseAPI& api_;
};

// The crop's light text line, read.
struct LightReading {
    std::optional<std::vector<HudWord>> words;
    Confidence confidence;
};

// Whether a reading of the whole crop may be the HUD's list of values: labelled values it gives
// a value for, or several numbers that a misreading kept from labelling.
bool list_like(const std::vector<HudWord>& words)
{
    if (list_value(words)) {
        return true;
    }
    return std::count_if(words.begin(), words.end(),
                         [](const HudWord& word) { return parse_leading_int(word.text).has_value(); }) >= 2;
}

// The unfiltered pass: the whole crop in grey levels (inverted: see `invert_unfiltered`). Light
// text over light scenery shows mostly its dark outline, so when the engine is unsure the crop's
// light text line is read too (the light glyphs that outline parts from the scenery), and the
// reading that read more text surely is kept. A reading that may be the HUD's list is checked
// against the other one; when they differ, or only the other gives a value, the light line read at
// another height decides, and after it the crop read as it is: the value two readings agree on is
// kept; with no agreement, a value of the kept reading is dropped. `first_light` gives the light
// line at the red glyph height.
std::optional<std::vector<HudWord>> read_unfiltered(tesseract::TessBaseAPI& api, const HudFrame& crop,
                                                    const ocr::PreparedImage& prepared,
                                                    const TesseractSettings& settings,
                                                    const std::function<LightReading()>& first_light)
{
    const auto mode = static_cast<tesseract::PageSegMode>(settings.unfiltered_mode);
    Confidence whole_confidence;
    std::optional<std::vector<HudWord>> whole;
    if (settings.invert_unfiltered) {
        // The crop's light text as dark text on a light page reads without the engine's retry
        // of unsure lines inverted, which on busy scenery costs more than the rest of the read.
        ocr::PreparedImage inverted = prepared;
        for (auto& pixel : inverted.image.pixels) {
            pixel = static_cast<std::uint8_t>(255 - pixel);
        }
        const InvertedRetryOff retry_off(api);
        whole = read_prepared(api, inverted, mode, kUnfilteredWhitelist, &whole_confidence);
    } else {
        whole = read_prepared(api, prepared, mode, kUnfilteredWhitelist, &whole_confidence);
    }
    auto read_light = [&](int glyph_height, Confidence* confidence) -> std::optional<std::vector<HudWord>> {
        const auto line = ocr::prepare_light_text(crop, glyph_height, settings.border);
        return line ? read_prepared(api, *line, tesseract::PSM_SINGLE_LINE, kUnfilteredWhitelist, confidence)
                    : std::nullopt;
    };
    const bool unsure =
        settings.second_attempt && whole_confidence.mean < static_cast<float>(settings.unfiltered_retry_below);
    const bool check = settings.unfiltered_vote && whole && list_like(*whole);
    if (!unsure && !check) {
        return whole;
    }
    auto [light, light_confidence] = first_light();
    const bool light_chosen =
        unsure && light && !light->empty() && light_confidence.text > whole_confidence.text;
    auto& chosen = light_chosen ? light : whole;
    auto& other = light_chosen ? whole : light;
    if (!settings.unfiltered_vote) {
        return std::move(chosen);
    }
    // Values as wide integers, kNone standing for no value.
    constexpr long long kNone = std::numeric_limits<long long>::min();
    auto number = [](const std::optional<std::vector<HudWord>>& words) {
        const auto value = words ? list_value(*words) : std::nullopt;
        return value ? static_cast<long long>(*value) : kNone;
    };
    const long long value = number(chosen);
    const long long other_value = number(other);
    if (other_value == kNone || other_value == value) {
        return std::move(chosen);  // agreed, or the other abstained
    }
    const long long third_value = number(read_light(settings.red_vote_high, nullptr));
    if (value != kNone && third_value == value) {
        return std::move(chosen);
    }
    if (third_value == other_value) {
        return std::move(other);
    }
    if (settings.invert_unfiltered) {
        // Three readings, three values: the crop as it is, unsure lines retried inverted, has
        // the last vote.
        auto plain = read_prepared(api, prepared, mode, kUnfilteredWhitelist);
        const long long plain_value = number(plain);
        if (plain_value != kNone &&
            (plain_value == value || plain_value == other_value || plain_value == third_value)) {
            return plain;
        }
    }
    return value != kNone ? std::vector<HudWord>{} : std::move(chosen);
}

}  // namespace

std::optional<std::vector<HudWord>> TesseractOcr::recognise(const HudFrame& image, OcrPass pass)
{
    return recognise(image, pass, nullptr);
}

std::optional<std::vector<HudWord>> TesseractOcr::recognise_red(const HudFrame& mask, const HudFrame& crop)
{
    const bool matches = crop.width == mask.width && crop.height == mask.height &&
                         crop.pixels.size() >= std::size_t{crop.width} * crop.height * 4;
    return recognise(mask, OcrPass::red_text, matches ? &crop : nullptr);
}

std::optional<std::vector<HudWord>> TesseractOcr::recognise(const HudFrame& image, OcrPass pass, const HudFrame* crop)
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
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    const std::size_t count = std::size_t{image.width} * image.height;

    std::optional<std::vector<HudWord>> words;
    if (pass == OcrPass::red_text && settings_.prepare_red) {
        // Only the mask's line of text, as dark glyphs of a fixed height on a light page: red
        // scenery that passes the colour rule stays out, and the models see the size they know.
        ocr::RedTextOptions options;
        options.glyph_height = settings_.red_glyph_height;
        options.border = settings_.border;
        options.crop = crop;
        options.colour_tolerance = settings_.red_colour_tolerance;
        if (const auto line = ocr::prepare_red_text(image, options)) {
            Confidence confidence;
            words = read_prepared(api, *line, tesseract::PSM_SINGLE_LINE, kRedWhitelist, &confidence);
            if (settings_.second_attempt && only_label(words)) {
                // A digit joined to the label can vanish into it ("0MIL" read as "MIL"): read the
                // line once more without the label's three letters.
                options.drop_last = 3;
                if (const auto number = ocr::prepare_red_text(image, options)) {
                    Confidence again_confidence;
                    auto again = read_prepared(api, *number, tesseract::PSM_SINGLE_LINE, kRedWhitelist,
                                               &again_confidence);
                    if (any_number(again)) {
                        words = std::move(again);
                        confidence = again_confidence;
                    }
                }
            }
            if (settings_.red_vote_low > 0 && settings_.red_vote_high > 0 && words &&
                confidence.lowest < static_cast<float>(settings_.red_vote_below)) {
                words = vote(api, image, options, std::move(*words), settings_.red_vote_low, settings_.red_vote_high);
            }
            if (settings_.red_shaded_retry && crop != nullptr && settings_.red_colour_tolerance > 0 &&
                !(words && whole_value(*words))) {
                // Blurred text: the mask lost thin strokes ("M" split into bars read as "11").
                if (auto shaded = read_shaded(api, image, options, settings_.red_glyph_height,
                                              settings_.red_vote_low > 0 ? settings_.red_vote_low : 22)) {
                    words = std::move(shaded);
                }
            }
        } else {
            words.emplace();  // no glyph-like shape in the mask: nothing to read
        }
    } else if (pass == OcrPass::red_text) {
        // The mask inverted to one grey byte per pixel.
        std::vector<unsigned char> pixels(count);
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i] = static_cast<unsigned char>(255 - image.pixels[i * 4]);
        }
        words = read_words(api, pixels.data(), width, height, 1, tesseract::PSM_SINGLE_BLOCK, kRedWhitelist, as_is);
    } else if (settings_.prepare_unfiltered) {
        const auto prepared = ocr::prepare_unfiltered(image, settings_.unfiltered_height, settings_.border);
        // The light line is needed when the whole crop's reading is unsure or may be the HUD's
        // list, which only that reading tells: it is read on another engine meanwhile, and left
        // unused when neither is so.
        const auto light_line = ocr::prepare_light_text(image, settings_.red_glyph_height, settings_.border);
        auto read_light = [this, &light_line](tesseract::TessBaseAPI& light_api) {
            LightReading out;
            if (light_line) {
                out.words = read_prepared(light_api, *light_line, tesseract::PSM_SINGLE_LINE, kUnfilteredWhitelist,
                                          &out.confidence);
            }
            return out;
        };
        std::future<LightReading> early;
        if (light_line && settings_.light_alongside) {
            try {
                early = std::async(std::launch::async, [this, &read_light] {
                    limit_ocr_threads();
                    auto other = take();
                    if (!other) {
                        return LightReading{};
                    }
                    auto out = read_light(other->api);
                    give_back(std::move(other));
                    return out;
                });
            } catch (const std::system_error&) {
                // No thread to spare: read below when needed.
            }
        }
        words = read_unfiltered(api, image, prepared, settings_,
                                [&] { return early.valid() ? early.get() : read_light(api); });
    } else {
        // The colours, in RGB order.
        std::vector<unsigned char> pixels(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i * 3] = image.pixels[i * 4 + 2];
            pixels[i * 3 + 1] = image.pixels[i * 4 + 1];
            pixels[i * 3 + 2] = image.pixels[i * 4];
        }
        words = read_words(api, pixels.data(), width, height, 3, tesseract::PSM_SPARSE_TEXT, kUnfilteredWhitelist,
                           as_is);
    }
    give_back(std::move(engine));
    return words;
}

std::unique_ptr<OcrEngine> create_ocr_engine()
{
    return create_ocr_engine(TesseractSettings{});
}

std::unique_ptr<OcrEngine> create_ocr_engine(TesseractSettings settings)
{
    limit_ocr_threads();
    for (const auto& language : ocr_language_candidates([](const char* name) { return std::getenv(name); })) {
        try {
            auto engine = std::make_unique<TesseractOcr>(language, settings);
            // One engine is loaded up front. A reading's two passes run at once and the
            // unfiltered pass reads the light line on an engine of its own meanwhile, so the
            // first reading loads two more alongside, and a reading that overlaps another (a late
            // one and a new one) more on demand. Each engine holds its model, about 12 MB.
            engine->warm_up(1);
            return engine;
        } catch (const std::exception&) {
            // Not installed: try the next language.
        }
    }
    return nullptr;
}

}  // namespace varnel
