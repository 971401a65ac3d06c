// SPDX-License-Identifier: MIT
// Recognition speed and value accuracy on the generated HUD crop set (build/hud_crops, made by
// the hud_crops target; falls back to the few crops in tests/data/hud), or on the independent
// HUD families (build/hud_families, made by the hud_families target).
//
//   build/bench/hud_recog_bench                      speed per crop size, accuracy on each half
//   HUD_BENCH_SET=families                           the independent families instead of the crop set
//                                                    (or a directory with a manifest.tsv)
//   HUD_BENCH_HALF=tune|held|all                     which half of the set the accuracy is taken on
//                                                    (default: the tuning half, then the held-out half)
//   HUD_BENCH_HELD_MISSES=1                          list the held-out half's misses too (while tuning,
//                                                    they are not looked at one by one)
//   HUD_BENCH_ONLY=short,list                        only these categories
//   HUD_BENCH_READINGS=FILE                          the accuracy run writes every crop's reading there
//   HUD_BENCH_CATEGORIES=1                           the speed runs print the time per category too
//   HUD_BENCH_SLOWEST=10                             ... and their slowest crops, each pass timed alone
//   HUD_BENCH_UNCAPPED=1 build/bench/hud_recog_bench the same without capping OpenMP threads
//   HUD_BENCH_LANGUAGE=eng                           another Tesseract model than the shell would pick
//   HUD_BENCH_ENGINE=plain                           the image handed to the engine unprepared, with
//                                                    its dictionaries and a single attempt
//   HUD_BENCH_ENGINE=red_glyph_height=40,border=8    other settings (names as in HudReadSettings;
//                                                    0 or 1 for the switches; unfiltered_mode as a
//                                                    Tesseract page mode, 6, 7 or 11; model=por or
//                                                    model= and dictionaries=1 for TesseractOptions;
//                                                    red_fill_share_pct in percent)
//
// The accuracy run prints a table per category (right, wrong values, no value) and every miss.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "hud_platform.hpp"
#include "hud_recog/hud_reading.hpp"
#include "hud_recog/hud_recogniser.hpp"
#include "hud_recog/red_mask.hpp"
#include "common/ocr/tesseract_ocr.hpp"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

struct Crop {
    std::string name;
    std::string category;
    std::optional<std::int32_t> value;
    std::string half;
    std::string family;  // the independent families' drawing family; empty in the crop set
    HudFrame frame;
};

fs::path crop_dir()
{
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const char* set = std::getenv("HUD_BENCH_SET");
    if (set != nullptr && std::string(set) == "families") {
        return build / "hud_families";
    }
    if (set != nullptr && *set != '\0') {
        return set;
    }
    const fs::path generated = build / "hud_crops";
    return fs::exists(generated / "manifest.tsv") ? generated : fs::path(TEST_DATA_DIR) / "hud";
}

const std::vector<Crop>& crops()
{
    static const std::vector<Crop> all = [] {
        std::vector<Crop> out;
        const fs::path dir = crop_dir();
        std::ifstream manifest(dir / "manifest.tsv");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Crop crop;
            std::string value;
            fields >> crop.name >> crop.category >> value >> crop.half;
            if (crop.half != "tune" && crop.half != "held") {
                crop.half.clear();
            }
            fields >> crop.family;
            if (value != "-") {
                crop.value = std::stoi(value);
            }
            auto frame = load_png_frame((dir / crop.name).string());
            if (frame) {
                crop.frame = std::move(frame).value();
                out.push_back(std::move(crop));
            }
        }
        std::fprintf(stderr, "%zu crops from %s\n", out.size(), dir.c_str());
        return out;
    }();
    return all;
}

// The reading strategy and the engine, as HUD_BENCH_ENGINE sets them.
struct BenchSettings {
    HudReadSettings reading;
    TesseractOptions engine;
};

OcrLayout layout_of_page_mode(int mode)
{
    // Tesseract's page segmentation modes that have a layout of the engine port.
    switch (mode) {
    case 6: return OcrLayout::single_block;
    case 7: return OcrLayout::single_line;
    case 11: return OcrLayout::sparse_text;
    default: break;
    }
    std::fprintf(stderr, "unfiltered_mode must be 6, 7 or 11\n");
    std::exit(2);
}

BenchSettings parse_settings()
{
    BenchSettings settings;
    const char* env = std::getenv("HUD_BENCH_ENGINE");
    if (env == nullptr) {
        return settings;
    }
    HudReadSettings& reading = settings.reading;
    std::istringstream items(env);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item == "plain") {
            settings.engine.model.clear();
            settings.engine.dictionaries = Dictionaries::on;
            reading.prepare_red = false;
            reading.prepare_unfiltered = false;
            reading.second_attempt = false;
            continue;
        }
        const auto equals = item.find('=');
        const std::string name = item.substr(0, equals);
        if (name == "model") {
            settings.engine.model = equals == std::string::npos ? "" : item.substr(equals + 1);
            continue;
        }
        const int value = equals == std::string::npos ? 1 : std::stoi(item.substr(equals + 1));
        if (name == "prepare_red") {
            reading.prepare_red = value != 0;
        } else if (name == "red_glyph_height") {
            reading.red_glyph_height = value;
        } else if (name == "red_vote_low") {
            reading.red_vote_low = value;
        } else if (name == "red_vote_below") {
            reading.red_vote_below = value;
        } else if (name == "red_vote_high") {
            reading.red_vote_high = value;
        } else if (name == "light_alongside") {
            reading.light_alongside = value != 0;
        } else if (name == "unfiltered_vote") {
            reading.unfiltered_vote = value != 0;
        } else if (name == "red_closed_rescue") {
            reading.red_closed_rescue = value != 0;
        } else if (name == "red_closed_check") {
            reading.red_closed_check = value != 0;
        } else if (name == "red_plausibility") {
            reading.red_plausibility = value != 0;
        } else if (name == "red_shaded_checked") {
            reading.red_shaded_checked = value != 0;
        } else if (name == "red_shaded_heights") {
            reading.red_shaded_heights = value;
        } else if (name == "red_shaded_retry") {
            reading.red_shaded_retry = value != 0;
        } else if (name == "red_fill_colours") {
            reading.red_fill_colours = value;
        } else if (name == "red_fill_share_pct") {
            reading.red_fill_share = value / 100.0;
        } else if (name == "red_fill_difference") {
            reading.red_fill_difference = static_cast<float>(value);
        } else if (name == "red_colour_tolerance") {
            reading.red_colour_tolerance = value;
        } else if (name == "prepare_unfiltered") {
            reading.prepare_unfiltered = value != 0;
        } else if (name == "unfiltered_height") {
            reading.unfiltered_height = value;
        } else if (name == "invert_unfiltered") {
            reading.invert_unfiltered = value != 0;
        } else if (name == "unfiltered_mode") {
            reading.unfiltered_layout = layout_of_page_mode(value);
        } else if (name == "unfiltered_retry_below") {
            reading.unfiltered_retry_below = value;
        } else if (name == "border") {
            reading.border = value;
        } else if (name == "dictionaries") {
            settings.engine.dictionaries = value != 0 ? Dictionaries::on : Dictionaries::off;
        } else if (name == "second_attempt") {
            reading.second_attempt = value != 0;
        } else {
            std::fprintf(stderr, "unknown engine setting %s\n", name.c_str());
            std::exit(2);
        }
    }
    return settings;
}

const BenchSettings& settings()
{
    static const BenchSettings parsed = parse_settings();
    return parsed;
}

OcrEngineCell& engines()
{
    static OcrEngineCell cell([]() -> std::unique_ptr<OcrEngine> {
        if (const char* language = std::getenv("HUD_BENCH_LANGUAGE")) {
            limit_ocr_threads();
            return std::make_unique<TesseractOcr>(language, settings().engine);
        }
        if (std::getenv("HUD_BENCH_UNCAPPED") != nullptr) {
            return std::make_unique<TesseractOcr>("por", settings().engine);
        }
        return create_ocr_engine(settings().engine);
    });
    return cell;
}

RedMilReading read_crop(const HudFrame& crop)
{
    return recognise_hud(crop, engines(), settings().reading);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double thread_cpu_millis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

double millis_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The `count` slowest readings, with each pass of the same crop timed on its own: which of the
// two, run side by side, the reading waited for.
void print_slowest(std::vector<std::pair<double, const Crop*>> readings, std::size_t count)
{
    std::sort(readings.begin(), readings.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    readings.resize(std::min(count, readings.size()));
    std::printf("\nslowest readings, ms: reading, red pass alone, unfiltered pass alone\n");
    OcrEngine& engine = *engines().get();
    for (const auto& [spent, crop] : readings) {
        auto start = std::chrono::steady_clock::now();
        (void)read_red_text(engine, red_mask(crop->frame), &crop->frame, settings().reading);
        const double red = millis_since(start);
        start = std::chrono::steady_clock::now();
        (void)read_unfiltered(engine, crop->frame, settings().reading);
        const double unfiltered = millis_since(start);
        std::printf("  %6.1f %6.1f %6.1f  %s\n", spent, red, unfiltered, crop->name.c_str());
    }
    std::fflush(stdout);
}

// One reading per iteration, cycling through every crop of one size (all categories, both halves).
void BM_RecogniseHud(benchmark::State& state)
{
    const auto width = static_cast<std::uint32_t>(state.range(0));
    std::vector<const Crop*> sized;
    for (const auto& crop : crops()) {
        if (crop.frame.width == width) {
            sized.push_back(&crop);
        }
    }
    if (sized.empty() || engines().get() == nullptr) {
        state.SkipWithError("no crops of this size, or no OCR engine");
        return;
    }
    std::vector<double> millis;
    std::vector<double> cpu_millis;  // this thread's CPU time: the work alone, on a busy machine too
    std::map<std::string, std::vector<double>> by_category;
    std::vector<std::pair<double, const Crop*>> slowest;
    std::size_t i = 0;
    for (auto _ : state) {
        const Crop& crop = *sized[i++ % sized.size()];
        const double cpu_start = thread_cpu_millis();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_crop(crop.frame));
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        millis.push_back(spent.count());
        by_category[crop.category].push_back(spent.count());
        slowest.emplace_back(spent.count(), &crop);
        cpu_millis.push_back(thread_cpu_millis() - cpu_start);
        state.SetIterationTime(spent.count() / 1000);
    }
    state.counters["p50_ms"] = percentile(millis, 0.5);
    state.counters["p95_ms"] = percentile(millis, 0.95);
    state.counters["cpu_p50_ms"] = percentile(cpu_millis, 0.5);
    state.counters["cpu_p95_ms"] = percentile(cpu_millis, 0.95);
    state.counters["crops"] = static_cast<double>(sized.size());
    if (std::getenv("HUD_BENCH_CATEGORIES") != nullptr) {
        std::printf("\n%u px wide, ms per category:\n", width);
        for (const auto& [category, times] : by_category) {
            std::printf("  %-12s p50 %6.1f  max %6.1f\n", category.c_str(), percentile(times, 0.5),
                        percentile(times, 1.0));
        }
        std::fflush(stdout);
    }
    if (const char* shown = std::getenv("HUD_BENCH_SLOWEST")) {
        print_slowest(std::move(slowest), static_cast<std::size_t>(std::atoi(shown)));
    }
}
// Widths of the HUD crop at 768p, 1080p, 1440p and 2160p.
BENCHMARK(BM_RecogniseHud)
    ->Arg(410)
    ->Arg(576)
    ->Arg(768)
    ->Arg(1152)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

void BM_RedMask(benchmark::State& state)
{
    const HudFrame frame{std::vector<std::uint8_t>(576 * 91 * 4, 128), 576, 91};
    for (auto _ : state) {
        benchmark::DoNotOptimize(red_mask(frame));
    }
}
BENCHMARK(BM_RedMask)->Unit(benchmark::kMicrosecond);

struct Tally {
    int right = 0;
    int wrong_value = 0;  // a value other than the one shown, with status ok or ok-fallback
    int wrong_fallback = 0;  // ... of them with status ok-fallback (the white list's value)
    int no_value = 0;     // no value where one was shown
    int total = 0;
    void count(const Crop& crop, const RedMilReading& reading)
    {
        ++total;
        if (reading.value == crop.value) {
            ++right;
        } else if (reading.value) {
            ++wrong_value;
            wrong_fallback += reading.status == "ok-fallback" ? 1 : 0;
        } else {
            ++no_value;
        }
    }
};

void print_table(const char* heading, const std::map<std::string, Tally>& rows)
{
    std::printf("  %-14s %6s %6s %6s %8s\n", heading, "crops", "wrong", "none", "right %");
    for (const auto& [name, tally] : rows) {
        std::printf("  %-14s %6d %6d %6d %8.1f\n", name.c_str(), tally.total, tally.wrong_value, tally.no_value,
                    100.0 * tally.right / std::max(1, tally.total));
    }
}

struct HalfFigures {
    double accuracy = 0;
    double worst_category = 100;
    double false_share = 0;
    int crops = 0;
};

// One pass over a half of the set ("all": the whole set): accuracy per category (and per family
// in the family set), the wrong values, the latency of a reading, and the misses when `misses`.
HalfFigures report_half(const std::string& half, bool show_misses, std::FILE* readings)
{
    const char* only = std::getenv("HUD_BENCH_ONLY");
    std::map<std::string, Tally> by_category;
    std::map<std::string, Tally> by_family;
    Tally all;
    std::vector<double> millis;
    std::string misses;
    for (const auto& crop : crops()) {
        if (half != "all" && !crop.half.empty() && crop.half != half) {
            continue;
        }
        if (only != nullptr && std::string(only).find(crop.category) == std::string::npos) {
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto reading = read_crop(crop.frame);
        millis.push_back(millis_since(start));
        if (readings != nullptr) {
            std::fprintf(readings, "%s\t%s\n", crop.name.c_str(), to_json(reading).dump().c_str());
        }
        by_category[crop.category].count(crop, reading);
        if (!crop.family.empty()) {
            by_family[crop.family].count(crop, reading);
        }
        all.count(crop, reading);
        if (reading.value != crop.value) {
            misses += "  " + crop.name + ": want " + (crop.value ? std::to_string(*crop.value) : "none") + ", got " +
                      to_json(reading).dump() + "\n";
        }
    }
    HalfFigures figures;
    figures.crops = all.total;
    std::printf("\nValue accuracy on the %s half (%d crops)\n", half.c_str(), all.total);
    print_table("category", by_category);
    for (const auto& [category, tally] : by_category) {
        figures.worst_category = std::min(figures.worst_category, 100.0 * tally.right / std::max(1, tally.total));
    }
    if (!by_family.empty()) {
        print_table("family", by_family);
    }
    figures.accuracy = all.total > 0 ? 100.0 * all.right / all.total : 0;
    figures.false_share = all.total > 0 ? 100.0 * all.wrong_value / all.total : 0;
    std::printf("  %-14s %6d %6d %6d %8.1f\n", "all", all.total, all.wrong_value, all.no_value, figures.accuracy);
    std::printf("  wrong values with a value status: %d (%d of them ok-fallback), %.2f %% of crops; worst category "
                "%.1f %%\n",
                all.wrong_value, all.wrong_fallback, figures.false_share, figures.worst_category);
    std::printf("  latency per reading: p50 %.1f ms, p95 %.1f ms\n", percentile(millis, 0.5),
                percentile(millis, 0.95));
    if (show_misses) {
        std::printf("Misses:\n%s\n", misses.c_str());
    }
    std::fflush(stdout);
    return figures;
}

// The accuracy on each half of the set, or on the one HUD_BENCH_HALF names.
void BM_ValueAccuracy(benchmark::State& state)
{
    if (engines().get() == nullptr) {
        state.SkipWithError("no OCR engine");
        return;
    }
    const char* half_env = std::getenv("HUD_BENCH_HALF");
    const std::vector<std::string> halves =
        half_env != nullptr ? std::vector<std::string>{half_env} : std::vector<std::string>{"tune", "held"};
    const bool held_misses = std::getenv("HUD_BENCH_HELD_MISSES") != nullptr;
    // One line per crop, "name<TAB>reading as JSON", to compare two builds crop by crop.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> readings(nullptr, std::fclose);
    if (const char* path = std::getenv("HUD_BENCH_READINGS")) {
        readings.reset(std::fopen(path, "w"));
        if (!readings) {
            state.SkipWithError("cannot write HUD_BENCH_READINGS");
            return;
        }
    }
    for (auto _ : state) {
        for (const auto& half : halves) {
            const auto figures = report_half(half, half != "held" || held_misses, readings.get());
            state.counters[half + "_accuracy_pct"] = figures.accuracy;
            state.counters[half + "_worst_category_pct"] = figures.worst_category;
            state.counters[half + "_false_value_pct"] = figures.false_share;
            state.counters[half + "_crops"] = figures.crops;
        }
    }
}
BENCHMARK(BM_ValueAccuracy)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
