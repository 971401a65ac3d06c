// SPDX-License-Identifier: MIT
#include "hud_recog/hud_recogniser.hpp"

#include <future>
#include <system_error>

#include "hud_recog/hud_text_rules.hpp"
#include "hud_recog/red_mask.hpp"

namespace varnel {

namespace {

std::string join_texts(const std::vector<HudWord>& words)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            out += " | ";
        }
        out += words[i].text;
    }
    return out;
}

// Starts `pass` on a thread of its own. When no thread can be started, the pass runs here and now.
template <typename Pass>
std::future<std::vector<HudWord>> start_pass(Pass pass)
{
    try {
        return std::async(std::launch::async, pass);
    } catch (const std::system_error&) {
        std::promise<std::vector<HudWord>> done;
        try {
            done.set_value(pass());
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        return done.get_future();
    }
}

}  // namespace

Json to_json(const RedMilReading& reading)
{
    Json out = Json::object();
    out["value"] = reading.value ? Json(*reading.value) : Json(nullptr);
    out["status"] = reading.status;
    out["words"] = reading.words;
    return out;
}

RedMilReading status_only(std::string status)
{
    return RedMilReading{std::nullopt, std::move(status), ""};
}

OcrEngine* OcrEngineCell::get()
{
    std::call_once(once_, [this] {
        try {
            engine_ = create_ ? create_() : nullptr;
        } catch (...) {
            engine_ = nullptr;
        }
    });
    return engine_.get();
}

std::string words_text(const std::vector<HudWord>& raw, const std::vector<HudWord>& red)
{
    return join_texts(raw) + "  ||RED: " + join_texts(red);
}

RedMilReading reading_from_passes(const std::vector<HudWord>& red, const std::vector<HudWord>& raw)
{
    std::string words = words_text(raw, red);
    if (const auto value = pick_value(red)) {
        return RedMilReading{value, "ok", std::move(words)};
    }
    std::vector<HudWord> labels;
    for (const HudWord& word : raw) {
        if (is_mil_label(word.text)) {
            labels.push_back(word);
        }
    }
    // One labelled number alone could be any white MIL text; two or more look like the HUD's list.
    if (labels.size() >= 2) {
        if (const auto value = pick_value(labels)) {
            return RedMilReading{value, "ok-fallback", std::move(words)};
        }
    }
    return RedMilReading{std::nullopt, raw.empty() ? "no-text" : "no-red-detected", std::move(words)};
}

RedMilReading recognise_hud(const HudFrame& crop, OcrEngineCell& engines, const HudReadSettings& settings)
{
    OcrEngine* engine = engines.get();
    if (engine == nullptr) {
        return status_only("engine-init-failed");
    }
    // The two passes do not depend on each other, and each keeps the engine busy for milliseconds:
    // the red one is started first on a thread of its own, the unfiltered one runs alongside, and
    // a reading takes about as long as the slower of them.
    bool refused = false;
    auto red_pass = start_pass([engine, &crop, &settings, &refused] {
        auto reading = read_red_pass(*engine, red_mask(crop), &crop, settings);
        refused = reading.refused;
        return std::move(reading.words).value_or(std::vector<HudWord>{});
    });
    const auto raw = read_unfiltered(*engine, crop, settings).value_or(std::vector<HudWord>{});
    const auto red = red_pass.get();
    if (refused) {
        // A red number the line's shapes do not bear out: no value rather than a guess, and not
        // the white list's either.
        return RedMilReading{std::nullopt, "no-text", words_text(raw, red)};
    }
    return reading_from_passes(red, raw);
}

}  // namespace varnel
