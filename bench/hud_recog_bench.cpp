// SPDX-License-Identifier: MIT
// Recognition speed and value accuracy on the generated HUD crop set (build/hud_crops, made by
// the hud_crops target; falls back to the few crops in tests/data/hud).
//
//   build/bench/hud_recog_bench                      speed per crop size, accuracy counters
//   HUD_BENCH_UNCAPPED=1 build/bench/hud_recog_bench the same without capping OpenMP threads
//   HUD_BENCH_VERBOSE=1                              lists every crop read wrong on stderr

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "hud_platform.hpp"
#include "hud_recog/hud_recogniser.hpp"
#include "hud_recog/red_mask.hpp"
#include "ocr/tesseract_ocr.hpp"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

struct Crop {
    std::string name;
    std::string kind;
    std::optional<std::int32_t> value;
    HudFrame frame;
};

fs::path crop_dir()
{
    const fs::path generated = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "hud_crops";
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
            fields >> crop.name >> crop.kind >> value;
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

OcrEngineCell& engines()
{
    static OcrEngineCell cell([]() -> std::unique_ptr<OcrEngine> {
        if (std::getenv("HUD_BENCH_UNCAPPED") != nullptr) {
            return std::make_unique<TesseractOcr>("por");
        }
        return create_ocr_engine();
    });
    return cell;
}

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
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognise_hud(sized[i++ % sized.size()]->frame, engines()));
    }
}
BENCHMARK(BM_RecogniseHud)->Arg(410)->Arg(576)->Arg(768)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RedMask(benchmark::State& state)
{
    const HudFrame frame{std::vector<std::uint8_t>(576 * 91 * 4, 128), 576, 91};
    for (auto _ : state) {
        benchmark::DoNotOptimize(red_mask(frame));
    }
}
BENCHMARK(BM_RedMask)->Unit(benchmark::kMicrosecond);

// One pass over the whole set; the counters are the share of crops whose value was read right.
void BM_ValueAccuracy(benchmark::State& state)
{
    if (engines().get() == nullptr) {
        state.SkipWithError("no OCR engine");
        return;
    }
    const bool verbose = std::getenv("HUD_BENCH_VERBOSE") != nullptr;
    std::map<std::string, std::pair<int, int>> by_kind;  // right, total
    int right = 0;
    int total = 0;
    for (auto _ : state) {
        for (const auto& crop : crops()) {
            const auto reading = recognise_hud(crop.frame, engines());
            const bool ok = reading.value == crop.value;
            right += ok ? 1 : 0;
            ++total;
            by_kind[crop.kind].first += ok ? 1 : 0;
            by_kind[crop.kind].second += 1;
            if (!ok && verbose) {
                std::fprintf(stderr, "%s: want %s, got %s\n", crop.name.c_str(),
                             crop.value ? std::to_string(*crop.value).c_str() : "none", to_json(reading).dump().c_str());
            }
        }
    }
    state.counters["accuracy_pct"] = total > 0 ? 100.0 * right / total : 0;
    state.counters["crops"] = total;
    for (const auto& [kind, counts] : by_kind) {
        state.counters[kind + "_pct"] = 100.0 * counts.first / counts.second;
    }
}
BENCHMARK(BM_ValueAccuracy)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
