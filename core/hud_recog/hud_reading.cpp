// SPDX-License-Identifier: MIT
#include "hud_recog/hud_reading.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <future>
#include <limits>
#include <string>
#include <system_error>

#include "hud_recog/fill_mask.hpp"
#include "hud_recog/hud_text_image.hpp"

namespace varnel {

namespace {

struct Confidence {
    float mean = 0;    // of the words, 0 to 100
    float lowest = 0;  // of the least sure word
    float text = 0;  // each word's confidence times its length: how much text was read how surely
};

OcrRequest request(OcrLayout layout, std::string_view whitelist, InvertedRetry retry = InvertedRetry::on)
{
    return OcrRequest{layout, std::string(whitelist), retry};
}

// Reads one image and maps the word boxes through `place` back to the caller's pixels. Nothing
// when the engine fails.
template <typename Place>
std::optional<std::vector<HudWord>> read_words(OcrEngine& engine, const OcrImage& image, const OcrRequest& how,
                                               Place place, Confidence* confidence = nullptr)
{
    auto found = engine.read(image, how);
    std::optional<std::vector<HudWord>> words;
    float confidence_sum = 0;
    float weighted_sum = 0;
    float lowest = 100;
    if (found) {
        words.emplace();
        for (OcrWord& word : *found) {
            confidence_sum += word.confidence;
            lowest = std::min(lowest, word.confidence);
            weighted_sum += word.confidence * static_cast<float>(word.text.size());
            words->push_back(place(std::move(word.text), word.left, word.right, word.top));
        }
    }
    if (confidence != nullptr) {
        confidence->mean = words && !words->empty() ? confidence_sum / static_cast<float>(words->size()) : 0.0f;
        confidence->text = weighted_sum;
        confidence->lowest = words && !words->empty() ? lowest : 0.0f;
    }
    return words;
}

std::optional<std::vector<HudWord>> read_prepared(OcrEngine& engine, const ocr::PreparedImage& prepared,
                                                  const OcrRequest& how, Confidence* confidence = nullptr)
{
    const OcrImage image{prepared.image.pixels.data(), prepared.image.width, prepared.image.height, OcrPixels::grey};
    return read_words(
        engine, image, how,
        [&prepared](std::string text, int left, int right, int top) {
            return HudWord{std::move(text), prepared.source_x(left), prepared.source_x(right), prepared.source_y(top)};
        },
        confidence);
}

HudWord as_is(std::string text, int left, int right, int top)
{
    return HudWord{std::move(text), static_cast<float>(left), static_cast<float>(right), static_cast<float>(top)};
}

bool whole_image(const HudFrame& image)
{
    return image.width != 0 && image.height != 0 && image.pixels.size() >= std::size_t{image.width} * image.height * 4;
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

// Values compared as wide integers, kNone standing for no value.
constexpr long long kNone = std::numeric_limits<long long>::min();

long long number_or_none(std::optional<int> value)
{
    return value ? static_cast<long long>(*value) : kNone;
}

// ---- the red pass ----------------------------------------------------------------------------

// The glyph heights a line is read at again to confirm a value: the vote's, or 22 and 34 when
// the vote is switched off.
int confirming_height(const HudReadSettings& settings)
{
    return settings.red_vote_low > 0 ? settings.red_vote_low : 22;
}

int third_height(const HudReadSettings& settings)
{
    return settings.red_vote_high > 0 ? settings.red_vote_high : 34;
}

// How the red line is prepared at `glyph_height`, with the crop's colours when there is one.
ocr::RedTextOptions red_text_options(const HudReadSettings& settings, const HudFrame* crop, int glyph_height)
{
    ocr::RedTextOptions options;
    options.glyph_height = glyph_height;
    options.border = settings.border;
    options.crop = crop;
    options.colour_tolerance = settings.red_colour_tolerance;
    return options;
}

bool plausible(const std::vector<HudWord>& words, const ocr::PreparedImage& line, int width, bool sure,
               std::size_t unread_tail = 0);

// Reads the line drawn from the crop's shades of its colour at each of `heights`; their words
// when all give the same whole value, else none.
std::optional<std::vector<HudWord>> read_shaded(OcrEngine& engine, const HudFrame& mask, ocr::RedTextOptions options,
                                                std::initializer_list<int> heights, bool checked)
{
    options.shaded = true;
    options.drop_last = 0;
    std::optional<std::vector<HudWord>> agreed;
    std::optional<int> value;
    for (const int glyph_height : heights) {
        options.glyph_height = glyph_height;
        const auto line = ocr::prepare_red_text(mask, options);
        auto words = line ? read_prepared(engine, *line, request(OcrLayout::single_line, kRedWhitelist)) : std::nullopt;
        const auto read = words ? whole_value(*words) : std::nullopt;
        if (!read || (value && *read != *value)) {
            return std::nullopt;
        }
        if (checked && !plausible(*words, *line, static_cast<int>(mask.width), true)) {
            return std::nullopt;  // held to where its glyphs are, as a sure reading is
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
std::vector<HudWord> vote(OcrEngine& engine, const HudFrame& mask, ocr::RedTextOptions options,
                          std::vector<HudWord> first, int low, int high)
{
    // The engine now and then reads a digit as a neighbour of its shape (5 as 9, 0 as 6) with
    // full confidence; the same line at other sizes rarely repeats the mistake. A number broken
    // by a letter counts as no value (no vote for its first digits).
    auto value_of = [](const std::vector<HudWord>& words) { return number_or_none(whole_value(words)); };
    if (!pick_value(first).has_value()) {
        return first;
    }
    const long long value = value_of(first);
    // The words at another height (empty when nothing was read).
    auto read_at = [&](int glyph_height) {
        options.glyph_height = glyph_height;
        const auto line = ocr::prepare_red_text(mask, options);
        auto words = line ? read_prepared(engine, *line, request(OcrLayout::single_line, kRedWhitelist)) : std::nullopt;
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

// Whether a glyph with `holes` closed counters can be the digit `c`: 1, 2, 3, 5 and 7 have none;
// 6 and 9 one; 0 one (two with a slash); 4 none or one, as fonts draw it; 8 two.
bool counters_fit(char c, int holes)
{
    switch (c) {
    case '0': return holes == 1 || holes == 2;
    case '4': return holes <= 1;
    case '6':
    case '9': return holes == 1;
    case '8': return holes == 2;
    default: return holes == 0;
    }
}

// Whether the value of a reading is borne out by the shapes of the line it was read from
// (`line`, as first prepared; `width`: the mask's). The word the value comes from covers glyphs of
// one height on one baseline, as many as its characters (two glyphs run together count as one or
// two; never more of a digit's size than digits), with no sign before them that the reading lost,
// in the right part of the crop where the HUD draws its number, and no ink of the text's colour
// before, among or just after the digits that the line left out, nor a symbol as tall as they are
// beside them, nor glyphs run together into one shape on their band just before them. (Red
// scenery around the line is no reason by itself: the HUD's outline does not always show against
// it.)
// A line whose glyphs gain this share of ink (percent) when the mask's small gaps are closed is
// drawn in cells or dots.
constexpr int kNotchedPercent = 20;
// Ink left out of the line beside or among its digits, as a share (percent) of a glyph's, that
// makes its value doubtful: a digit the line lost.
constexpr int kLeftOutInkPercent = 30;
// Ink of the text's colour just before the line, as a share (percent) of a glyph's, that may be
// a sign or digit joined to scenery of that colour.
constexpr int kLeadingInkPercent = 10;
// Ink of the text's colour just after a line that ends in a digit, as a share (percent) of a
// glyph's, that may be digits joined to scenery of that colour.
constexpr int kTrailingInkPercent = 20;
// A symbol beside the number whose top and foot stand within this share (percent) of a glyph's
// height of the digits' is a digit taken for a symbol (a dot-matrix "8" has counters between its
// dots); the HUD's icons are smaller. One with three counters or more counts within the wider
// share: a pixel font's digit whose seams part its cells may lose its top or foot row to the
// scenery.
constexpr int kSymbolAlignPercent = 6;
constexpr int kCellsSymbolAlignPercent = 15;
// Two glyphs read as one digit agree on at least this share (percent) of their sampled shapes;
// two read as different digits on less than the other.
constexpr int kSameDigitPercent = 88;
constexpr int kOtherDigitPercent = 96;

// Whether a line's `glyphs` hold a mark (a minus sign) ending at most `reach` pixels before
// `left` (or up to `overlap` pixels past it), within rows `top` to `bottom`.
bool mark_before(const std::vector<ocr::LineGlyph>& glyphs, float left, int top, int bottom, int reach,
                 float overlap = 0)
{
    return std::any_of(glyphs.begin(), glyphs.end(), [&](const ocr::LineGlyph& glyph) {
        const float gap = left - static_cast<float>(glyph.box.right);
        return glyph.mark && gap >= -overlap && gap <= static_cast<float>(reach) && glyph.box.top >= top &&
               glyph.box.bottom <= bottom;
    });
}

// Whether letters after a number can be its label: they start with its "M" ("LIMIL" holds a digit
// read as "L"; the label's own misreadings "ML" and "MILL" pass), or are "IL", its M unread.
bool label_letters(std::string_view letters)
{
    return letters.empty() || letters.front() == 'M' || letters == "IL";
}

// The share of ink (0 to 1) in a part of a glyph's sampled shape: rows [top, bottom) and
// columns [left, right) of its grid; 0 when it has no shape.
double shape_ink(const ocr::LineGlyph& glyph, int top, int bottom, int left, int right)
{
    if (glyph.shape.size() != static_cast<std::size_t>(ocr::kShapeColumns * ocr::kShapeRows) || top >= bottom ||
        left >= right) {
        return 0;
    }
    int ink = 0;
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            ink += glyph.shape[static_cast<std::size_t>(row * ocr::kShapeColumns + column)];
        }
    }
    return static_cast<double>(ink) / ((bottom - top) * (right - left));
}

// Whether a glyph has ink on half of its left edge a little above its middle (the left sixth of
// its sampled shape, from a quarter to under half of its height), where a "3" is open and a "5"
// or "9" is not.
bool ink_left_above_middle(const ocr::LineGlyph& glyph)
{
    return shape_ink(glyph, ocr::kShapeRows / 4, ocr::kShapeRows * 7 / 16, 0, ocr::kShapeColumns / 6) >= 0.5;
}

// Whether a glyph reaches its left edge below its middle but not at its foot (ink in the left
// sixth of its sampled shape from under half its height down, none in its bottom row), as a "4"'s
// bar does; a "1" reaches it only with its flag above or its foot.
bool bar_left_below_middle(const ocr::LineGlyph& glyph)
{
    const int left = ocr::kShapeColumns / 6;
    return shape_ink(glyph, ocr::kShapeRows * 7 / 16, ocr::kShapeRows - 1, 0, left) > 0 &&
           shape_ink(glyph, ocr::kShapeRows - 1, ocr::kShapeRows, 0, left) == 0;
}

// Whether a glyph stands on a bar, as a "2" does: ink on half of the left sixth of its bottom
// eighth, where a "3" curves away.
bool ink_bottom_left(const ocr::LineGlyph& glyph)
{
    return shape_ink(glyph, ocr::kShapeRows * 7 / 8, ocr::kShapeRows, 0, ocr::kShapeColumns / 6) >= 0.5;
}

// Whether a glyph's one counter stands where the digit has its bowl: a "6"'s starts below the
// top third of the glyph, a "9"'s ends above its lower third.
bool bowl_fits(char digit, const ocr::LineGlyph& glyph)
{
    const int height = glyph.box.height();
    if (digit == '6') {
        return (glyph.counter.top - glyph.box.top) * 10 >= height * 3;
    }
    if (digit == '9') {
        return (glyph.box.bottom - glyph.counter.bottom) * 10 >= height * 3;
    }
    return true;
}

bool plausible(const std::vector<HudWord>& words, const ocr::PreparedImage& line, int width, bool sure,
               std::size_t unread_tail)
{
    const HudWord* chosen = nullptr;
    for (const HudWord& word : words) {
        if (parse_leading_int(word.text) && (chosen == nullptr || word.right >= chosen->right)) {
            chosen = &word;
        }
    }
    if (chosen == nullptr || line.glyphs.empty()) {
        return true;  // no value to check
    }
    if (std::any_of(words.begin(), words.end(), [](const HudWord& word) {
            const std::size_t m = word.text.find('M');
            return m != std::string::npos && m > 0 && !parse_leading_int(word.text);
        })) {
        return false;  // letters before the label's M ("IMIL"): a digit read as a letter
    }
    const auto numbers = std::count_if(words.begin(), words.end(),
                                       [](const HudWord& word) { return parse_leading_int(word.text).has_value(); });
    if (numbers > 1) {
        return false;  // the HUD's red line holds one number: another is a symbol read as digits
    }
    // The characters of the word: the number's digits, and letters joined after it.
    const std::string& text = chosen->text;
    const std::size_t first_digit = text.find_first_of("0123456789");
    std::size_t end = first_digit;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    const int digits = static_cast<int>(end - first_digit);
    const int letters = static_cast<int>(text.size() - end);
    if (!label_letters(std::string_view(text).substr(end))) {
        return false;  // letters after the number that are not its label: a digit read as a letter
    }
    std::vector<const ocr::LineGlyph*> under;
    for (const ocr::LineGlyph& glyph : line.glyphs) {
        const float centre = static_cast<float>(glyph.box.left + glyph.box.right) / 2;
        if (glyph.mark || centre < chosen->left - 1 || centre > chosen->right + 1) {
            continue;
        }
        under.push_back(&glyph);
    }
    if (under.empty()) {
        return false;
    }
    // The label's letters joined after the number are its right-most glyphs; they may be
    // smaller than the digits, but stand on the same baseline.
    std::sort(under.begin(), under.end(), [](const auto* a, const auto* b) { return a->box.left < b->box.left; });
    std::size_t label_glyphs = std::min(static_cast<std::size_t>(letters), under.size() - 1);
    if (letters > 0 && text[end] != 'M') {
        // "IL" joined to the number: its M went unread when a glyph is left for it, else it was
        // read as the number's last digit.
        if (under.size() != static_cast<std::size_t>(digits + letters + 1)) {
            return false;
        }
        label_glyphs = static_cast<std::size_t>(letters + 1);
    }
    if (std::string_view(text).substr(end) == "ML" && under.size() == static_cast<std::size_t>(digits + 3) &&
        under[under.size() - 2]->box.width() * 3 < under[under.size() - 2]->box.height()) {
        label_glyphs = 3;  // "ML": the label with its narrow "I" unread between the M and the L
    }
    const std::size_t shapes = under.size() - label_glyphs;
    std::vector<int> heights;
    std::vector<int> bottoms;
    for (std::size_t i = 0; i < shapes; ++i) {
        heights.push_back(under[i]->box.height());
        bottoms.push_back(under[i]->box.bottom);
    }
    std::sort(heights.begin(), heights.end());
    std::sort(bottoms.begin(), bottoms.end());
    const int height = heights[heights.size() / 2];
    const int bottom = bottoms[bottoms.size() / 2];
    int wide = 0;
    for (std::size_t i = 0; i < under.size(); ++i) {
        const ocr::Box& box = under[i]->box;
        if (std::abs(box.bottom - bottom) * 20 > height * 3 + 20) {
            return false;  // off the baseline: not one line of text
        }
        if (i < shapes) {
            if (box.height() * 4 < height * 3 || box.height() * 10 > height * 13) {
                return false;  // a digit of another height
            }
            wide += box.width() * 20 > height * 17 ? 1 : 0;
        }
    }
    if (!sure && (static_cast<int>(shapes) > digits || digits > static_cast<int>(shapes) + wide)) {
        return false;  // a digit left out, or one made up
    }
    const auto digit_sized =
        std::count_if(under.begin(), under.begin() + static_cast<std::ptrdiff_t>(shapes),
                      [height](const ocr::LineGlyph* glyph) { return glyph->box.width() * 4 >= height; });
    if (digit_sized > digits) {
        return false;  // more glyphs of a digit's size than digits, however sure: one left out
    }
    if (static_cast<int>(shapes) == digits) {
        // One digit, one shape: glyphs read as one digit look alike, and two glyphs that look
        // the same are one digit ("148770" read as "148778": the "0" and the "8" are read alike
        // but drawn apart).
        for (std::size_t i = 0; i < shapes; ++i) {
            for (std::size_t j = i + 1; j < shapes; ++j) {
                const double agreement = ocr::shape_agreement(*under[i], *under[j]);
                const bool same_digit = text[first_digit + i] == text[first_digit + j];
                if (same_digit ? agreement * 100 < kSameDigitPercent : agreement * 100 > kOtherDigitPercent) {
                    return false;
                }
            }
        }
    }
    if (static_cast<int>(shapes) == digits) {
        // Each digit's closed counters are its glyph's: "0" read as "8", "9" as "3" or "5" is a
        // misreading the shape rules out. Blur may close or open a counter, so a sure reading is
        // held only to where two counters stand: an eight's one above the other, a slashed
        // zero's side by side.
        for (std::size_t i = 0; i < shapes; ++i) {
            const char digit = text[first_digit + i];
            if (!sure && !counters_fit(digit, under[i]->holes)) {
                return false;  // a digit of another shape than its glyph
            }
            if (digit == '3' && ink_left_above_middle(*under[i])) {
                return false;  // a "3" is open on its left above its middle: a "5" or "9" read as it
            }
            if (digit == '4' && under[i]->holes == 0 && !bar_left_below_middle(*under[i])) {
                return false;  // an open "4"'s bar reaches its left edge: a "1" read as it
            }
            if (digit == '4' && shape_ink(*under[i], 0, ocr::kShapeRows * 3 / 8, 0, ocr::kShapeColumns / 2) < 0.05) {
                return false;  // a "4" rises on its left above its bar: a stem and bar alone are part of a "9"
            }
            if (under[i]->holes == 1 && !bowl_fits(digit, *under[i])) {
                return false;  // a "0" read as "6" or "9": its counter runs from near its top to its foot
            }
            if (digit == '2' && !ink_bottom_left(*under[i])) {
                return false;  // a "2" stands on a bar: a "3" read as it
            }
            if (under[i]->holes == 2 &&
                ((digit == '8' && (under[i]->counters_abreast || under[i]->counters_aslant)) ||
                 (digit == '0' && !under[i]->counters_abreast))) {
                return false;  // a slashed zero read as an eight, or an eight as a zero
            }
        }
    }
    const ocr::Box& first_box = under.front()->box;
    if (text[first_digit == 0 ? 0 : first_digit - 1] != '-' &&
        mark_before(line.glyphs, static_cast<float>(first_box.left), first_box.top, first_box.bottom, height)) {
        return false;  // a minus sign before the number that the reading lost
    }
    // Every glyph of the line is read as part of some word: one the engine skipped ("358" read
    // as "35") takes its digit out of the value. Only the label's three letters at the end of
    // the line may go unread, when the line was read again without them (`unread_tail`, the
    // glyphs at its end that were left out of that reading).
    bool label_read = false;
    for (const HudWord& word : words) {
        label_read = label_read || word.text.find_first_of("MIL") != std::string::npos;
    }
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        const ocr::LineGlyph& glyph = line.glyphs[i];
        const float centre = static_cast<float>(glyph.box.left + glyph.box.right) / 2;
        const bool covered = std::any_of(words.begin(), words.end(), [centre](const HudWord& word) {
            return centre >= word.left - 1 && centre <= word.right + 1;
        });
        if (!covered && !glyph.mark && (label_read || i + unread_tail < line.glyphs.size())) {
            return false;  // a glyph no word covers
        }
    }
    // Pieces of ink next to the number that the line left out: a glyph broken apart.
    for (const ocr::Box& piece : sure ? std::vector<ocr::Box>{} : line.loose_pieces) {
        const int centre = (piece.left + piece.right) / 2;
        if (centre >= under.front()->box.left - height && centre <= under.back()->box.right + height) {
            return false;  // unread ink just before, in or after the number
        }
    }
    // Symbols just before the first digit or after the last one, short of the label.
    const int digits_left = under.front()->box.left;
    const int digits_right = under[shapes - 1]->box.right;
    const int label_left = shapes < under.size() ? under[shapes]->box.left : std::numeric_limits<int>::max();
    const int top = bottom - height;
    // Whether a box's top and foot stand within `percent` of the digits' height of theirs.
    auto on_band = [&](const ocr::Box& box, int percent) {
        return std::abs(box.top - top) * 100 <= height * percent && std::abs(box.bottom - bottom) * 100 <= height * percent;
    };
    auto just_before = [&](const ocr::Box& box) { return box.right <= digits_left && box.right >= digits_left - height; };
    for (const auto& [symbol, holes] : line.symbols) {
        const bool beside = just_before(symbol) || (symbol.left >= digits_right && symbol.left <= digits_right + height &&
                                                    symbol.right <= label_left);
        if (beside && on_band(symbol, holes >= 3 ? kCellsSymbolAlignPercent : kSymbolAlignPercent)) {
            return false;  // a digit taken for a symbol beside the number: as tall, on its baseline
        }
    }
    // Glyphs run together into one wide shape just before the number, as tall as its digits and
    // on their baseline: digits the line left out. (After the number, such a shape may be the
    // label's "M", drawn as tall as the digits.)
    for (const ocr::Box& shape : line.wide_shapes) {
        if (just_before(shape) && on_band(shape, kSymbolAlignPercent)) {
            return false;  // the number's first digits, run together and left out of the line
        }
    }
    if (line.broken_after_ink * 100 >= kLeftOutInkPercent) {
        return false;  // digits broken into pieces after the number, which the line left out
    }
    if (line.left_out_ink * 100 >= kLeftOutInkPercent) {
        return false;  // ink of the text's colour among or before the digits that the line left out
    }
    if (chosen->right * 5 < static_cast<float>(width) * 2) {
        return false;  // the HUD draws its number in the crop's right part
    }
    return true;
}

// Only the mask's line of text, as dark glyphs of a fixed height on a light page: red scenery
// that passes the colour rule stays out, and the models see the size they know. `line` is the
// line as first prepared (none when the mask holds no glyph-like shape); one the caller prepared
// with `base` already is taken as it is.
RedPassReading read_mask_line(OcrEngine& engine, const HudFrame& mask, const ocr::RedTextOptions& base,
                              const HudReadSettings& settings, std::optional<ocr::PreparedImage>& line)
{
    ocr::RedTextOptions options = base;
    const HudFrame* crop = options.crop;
    if (!line) {
        line = ocr::prepare_red_text(mask, options);
    }
    if (!line) {
        return {std::vector<HudWord>{}, false};  // no glyph-like shape in the mask: nothing to read
    }
    const OcrRequest how = request(OcrLayout::single_line, kRedWhitelist);
    Confidence confidence;
    auto words = read_prepared(engine, *line, how, &confidence);
    bool label_dropped = false;
    if (settings.second_attempt && only_label(words)) {
        // A digit joined to the label can vanish into it ("0MIL" read as "MIL"): read the line
        // once more without the label's three letters.
        options.drop_last = 3;
        if (const auto number = ocr::prepare_red_text(mask, options)) {
            Confidence again_confidence;
            auto again = read_prepared(engine, *number, how, &again_confidence);
            if (any_number(again)) {
                words = std::move(again);
                confidence = again_confidence;
                label_dropped = true;
            }
        }
    }
    // A reading the engine is sure of throughout, and the vote did not question, is held only to
    // the checks of where its glyphs are; blur may join its glyphs, part one into thin pieces or
    // change its shape.
    const bool sure = confidence.lowest >= static_cast<float>(settings.red_vote_below);
    if (settings.red_vote_low > 0 && settings.red_vote_high > 0 && words && !sure) {
        words = vote(engine, mask, options, std::move(*words), settings.red_vote_low, settings.red_vote_high);
    }
    if (settings.red_shaded_retry && crop != nullptr && settings.red_colour_tolerance > 0 &&
        !(words && whole_value(*words))) {
        // Blurred text: the mask lost thin strokes ("M" split into bars read as "11").
        const bool checked = settings.red_plausibility && settings.red_shaded_checked;
        const int low = confirming_height(settings);
        const int high = third_height(settings);
        if (auto shaded = settings.red_shaded_heights >= 3
                              ? read_shaded(engine, mask, options, {settings.red_glyph_height, low, high}, checked)
                              : read_shaded(engine, mask, options, {settings.red_glyph_height, low}, checked)) {
            // The heights agreed on it; the mask's shapes, broken where the shades are not,
            // cannot be held against it.
            return {std::move(shaded), false};
        }
    }
    if (settings.red_plausibility && words && pick_value(*words) &&
        !plausible(*words, *line, static_cast<int>(mask.width), sure, label_dropped ? 3 : 0)) {
        return {std::move(words), true};
    }
    return {std::move(words), false};
}

// Whether two prepared lines were drawn from the same shapes, within a pixel.
bool same_shapes(const ocr::PreparedImage& a, const ocr::PreparedImage& b)
{
    if (a.glyphs.size() != b.glyphs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
        const ocr::Box& p = a.glyphs[i].box;
        const ocr::Box& q = b.glyphs[i].box;
        if (std::abs(p.left - q.left) > 1 || std::abs(p.right - q.right) > 1 || std::abs(p.top - q.top) > 1 ||
            std::abs(p.bottom - q.bottom) > 1 || a.glyphs[i].holes != b.glyphs[i].holes) {
            return false;
        }
    }
    return true;
}

// The red line read from the mask, and read a second way when its shapes are not settled: with
// the mask's small gaps closed, the cells or dots of a pixel font join into their glyphs (and a
// glyph's stray pieces rejoin it). When the closing changes the line's shapes, the reading of
// the closed line must not give another value (no value, none being sure); when the mask's own
// line gave no value and closing filled the notches of a pixel font, the closed line's value
// counts once two more glyph heights confirm it and its shapes bear it out. `prepared`: the
// mask's line at the red glyph height, when the caller has it already.
RedPassReading read_red_line(OcrEngine& engine, const HudFrame& mask, const HudFrame* crop,
                             const HudReadSettings& settings, std::optional<ocr::PreparedImage> prepared = std::nullopt)
{
    ocr::RedTextOptions options = red_text_options(settings, crop, settings.red_glyph_height);
    std::optional<ocr::PreparedImage> line = std::move(prepared);
    RedPassReading first = read_mask_line(engine, mask, options, settings, line);
    if (!settings.red_closed_check) {
        return first;
    }
    options.close_gaps = true;
    const auto closed = ocr::prepare_red_text(mask, options);
    if (!closed || (line && same_shapes(*line, *closed))) {
        return first;
    }
    const int width = static_cast<int>(mask.width);
    const OcrRequest how = request(OcrLayout::single_line, kRedWhitelist);
    // The closed line's value at one glyph height, when its shapes bear it out.
    auto closed_value = [&](const ocr::PreparedImage& image, std::optional<std::vector<HudWord>>& words,
                            bool strict = false) {
        Confidence confidence;
        words = read_prepared(engine, image, how, &confidence);
        const auto value = words ? whole_value(*words) : std::nullopt;
        const bool sure = !strict && confidence.lowest >= static_cast<float>(settings.red_vote_below);
        return value && (!settings.red_plausibility || plausible(*words, image, width, sure)) ? value : std::nullopt;
    };
    const auto value = !first.refused && first.words ? pick_value(*first.words) : std::nullopt;
    // Closing filled the notches of many cells or dots: the line's shapes are a pixel font's,
    // which the engine misreads surely; the closed line's reading must give the value too.
    // Elsewhere closing only joins glyphs that stand close, and the first reading stands.
    const bool notched = !line || closed->glyph_ink * 100 > line->glyph_ink * (100 + kNotchedPercent);
    if ((value && !notched) || (!value && !(settings.red_closed_rescue && notched))) {
        return first;
    }
    // The engine misreads a pixel font's glyphs alike at one size, the mask's line and the closed
    // one too: the closed line's value counts only when it is the same at three glyph heights,
    // each reading held to its glyphs' count and shapes as an unsure one is.
    std::optional<std::vector<HudWord>> closed_words;
    auto unanimous = [&]() -> std::optional<int> {
        const auto at_first = closed_value(*closed, closed_words, true);
        if (!at_first) {
            return std::nullopt;
        }
        for (const int glyph_height : {confirming_height(settings), third_height(settings)}) {
            options.glyph_height = glyph_height;
            const auto again = ocr::prepare_red_text(mask, options);
            std::optional<std::vector<HudWord>> again_words;
            if (!again || closed_value(*again, again_words, true) != at_first) {
                return std::nullopt;
            }
        }
        return at_first;
    };
    const auto second = unanimous();
    if (value) {
        if (second != value) {
            return {std::move(first.words), true};  // two ways of reading the line, two values
        }
        return first;
    }
    if (!second) {
        return first;
    }
    // Closing may join a minus sign to scenery around it: the mask's own line still shows it,
    // within a glyph's height before the number and inside the band of its glyphs.
    const auto number = std::find_if(closed_words->rbegin(), closed_words->rend(),
                                     [](const HudWord& word) { return parse_leading_int(word.text).has_value(); });
    if (*second >= 0 && line && number != closed_words->rend()) {
        int height = 0;
        int top = std::numeric_limits<int>::max();
        int bottom = 0;
        for (const ocr::LineGlyph& glyph : line->glyphs) {
            if (!glyph.mark) {
                height = std::max(height, glyph.box.height());
                top = std::min(top, glyph.box.top);
                bottom = std::max(bottom, glyph.box.bottom);
            }
        }
        if (mark_before(line->glyphs, number->left, top, bottom, height, 1)) {
            return first;
        }
    }
    return {std::move(closed_words), false};
}

// ---- the unfiltered pass ---------------------------------------------------------------------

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

// The whole crop in grey levels (inverted: see `invert_unfiltered`). Light text over light
// scenery shows mostly its dark outline, so when the engine is unsure the crop's light text line
// is read too (the light glyphs that outline parts from the scenery), and the reading that read
// more text surely is kept. A reading that may be the HUD's list is checked against the other
// one; when they differ, or only the other gives a value, the light line read at another height
// decides, and after it the crop read as it is: the value two readings agree on is kept; with no
// agreement, a value of the kept reading is dropped. `first_light` gives the light line at the
// red glyph height.
std::optional<std::vector<HudWord>> read_prepared_crop(OcrEngine& engine, const HudFrame& crop,
                                                       const ocr::PreparedImage& prepared,
                                                       const HudReadSettings& settings,
                                                       const std::function<LightReading()>& first_light)
{
    Confidence whole_confidence;
    std::optional<std::vector<HudWord>> whole;
    if (settings.invert_unfiltered) {
        // The crop's light text as dark text on a light page reads without the engine's retry
        // of unsure lines inverted, which on busy scenery costs more than the rest of the read.
        ocr::PreparedImage inverted = prepared;
        for (auto& pixel : inverted.image.pixels) {
            pixel = static_cast<std::uint8_t>(255 - pixel);
        }
        whole = read_prepared(engine, inverted,
                              request(settings.unfiltered_layout, kUnfilteredWhitelist, InvertedRetry::off),
                              &whole_confidence);
    } else {
        whole = read_prepared(engine, prepared, request(settings.unfiltered_layout, kUnfilteredWhitelist),
                              &whole_confidence);
    }
    const bool unsure =
        settings.second_attempt && whole_confidence.mean < static_cast<float>(settings.unfiltered_retry_below);
    const bool check = settings.unfiltered_vote && whole && list_like(*whole);
    if (!unsure && !check) {
        return whole;
    }
    auto [light, light_confidence] = first_light();
    const bool light_chosen = unsure && light && !light->empty() && light_confidence.text > whole_confidence.text;
    auto& chosen = light_chosen ? light : whole;
    auto& other = light_chosen ? whole : light;
    if (!settings.unfiltered_vote) {
        return std::move(chosen);
    }
    auto number = [](const std::optional<std::vector<HudWord>>& words) {
        return number_or_none(words ? list_value(*words) : std::nullopt);
    };
    const long long value = number(chosen);
    const long long other_value = number(other);
    if (other_value == kNone || other_value == value) {
        return std::move(chosen);  // agreed, or the other abstained
    }
    const auto high_line = ocr::prepare_light_text(crop, settings.red_vote_high, settings.border);
    const long long third_value =
        number(high_line ? read_prepared(engine, *high_line, request(OcrLayout::single_line, kUnfilteredWhitelist))
                         : std::nullopt);
    if (value != kNone && third_value == value) {
        return std::move(chosen);
    }
    if (third_value == other_value) {
        return std::move(other);
    }
    if (settings.invert_unfiltered) {
        // Three readings, three values: the crop as it is, unsure lines retried inverted, has
        // the last vote.
        auto plain = read_prepared(engine, prepared, request(settings.unfiltered_layout, kUnfilteredWhitelist));
        const long long plain_value = number(plain);
        if (plain_value != kNone &&
            (plain_value == value || plain_value == other_value || plain_value == third_value)) {
            return plain;
        }
    }
    return value != kNone ? std::vector<HudWord>{} : std::move(chosen);
}

// The share of the crop, from its right edge, where the HUD's number stands.
constexpr double kNumberPart = 0.7;

// A red mask narrowed to one fill colour, and its text line at the red glyph height.
struct NarrowedMask {
    HudFrame mask;
    ocr::PreparedImage line;
    // A mask narrowed to another colour shows a minus sign just before the line's first glyph
    // that this line lacks: the sign's thin stroke blends into another shade.
    bool sign_elsewhere = false;
};

// Whether `line` has no minus sign before its first glyph and another line's `other` glyphs have
// one there.
bool sign_only_in(const std::vector<ocr::LineGlyph>& other, const ocr::PreparedImage& line)
{
    const auto first = std::find_if(line.glyphs.begin(), line.glyphs.end(), [](const auto& g) { return !g.mark; });
    if (first == line.glyphs.end()) {
        return false;
    }
    const ocr::Box& box = first->box;
    return !mark_before(line.glyphs, static_cast<float>(box.left), box.top, box.bottom, box.height(), 1) &&
           mark_before(other, static_cast<float>(box.left), box.top, box.bottom, box.height(), 1);
}

// The red mask of `crop` narrowed to the common red colour whose mask holds the text line with
// the most glyphs; nothing when no narrowed mask holds a line.
std::optional<NarrowedMask> fill_masked_line(const HudFrame& crop, const HudReadSettings& settings)
{
    const ocr::RedTextOptions options = red_text_options(settings, &crop, settings.red_glyph_height);
    std::optional<NarrowedMask> best;
    std::vector<std::vector<ocr::LineGlyph>> others;  // the other lines' glyphs
    std::size_t best_glyphs = 0;
    for (const ocr::Colour& fill : red_fill_colours(crop, settings.red_fill_colours, kNumberPart)) {
        HudFrame narrowed = fill_mask(crop, fill, settings.red_fill_difference);
        auto line = ocr::prepare_red_text(narrowed, options);
        if (!line) {
            continue;
        }
        const auto glyphs = static_cast<std::size_t>(
            std::count_if(line->glyphs.begin(), line->glyphs.end(), [](const auto& g) { return !g.mark; }));
        if (glyphs > best_glyphs) {
            best_glyphs = glyphs;
            if (best) {
                others.push_back(std::move(best->line.glyphs));
            }
            best = NarrowedMask{std::move(narrowed), std::move(*line)};
        } else {
            others.push_back(std::move(line->glyphs));
        }
    }
    if (best) {
        best->sign_elsewhere = std::any_of(others.begin(), others.end(),
                                           [&](const auto& other) { return sign_only_in(other, best->line); });
    }
    return best;
}

// The red line of a mask narrowed to the text's fill colour, read as the mask's line is, beside
// `first`, the mask's own reading. When both give a value, they must agree (the mask's line may
// have lost a digit to the scenery): two values refuse. A value only the narrowed line gives
// counts once it holds at a second glyph height and little ink of the glyphs' colour stands
// just before the line's first glyph or, unless the label was read, after its last one (scenery
// of that colour stays in the narrowed mask, and a sign or digit may have joined it), and no
// mask narrowed to another colour shows a minus sign before it that its line lacks; else it is
// refused.
RedPassReading read_narrowed_line(OcrEngine& engine, NarrowedMask narrowed_mask, const HudFrame& crop,
                                  const HudReadSettings& settings, RedPassReading first)
{
    const HudFrame& narrowed = narrowed_mask.mask;
    RedPassReading second = read_red_line(engine, narrowed, &crop, settings, std::move(narrowed_mask.line));
    auto number_of = [](const RedPassReading& reading) {
        return number_or_none(reading.words ? whole_value(*reading.words) : std::nullopt);
    };
    const long long value = number_of(first);
    // What the narrowed line read, even when its shapes refused it: two masks, two values.
    const long long narrowed_read = number_of(second);
    if (value != kNone && narrowed_read != kNone && narrowed_read != value) {
        second.refused = true;
        return second;
    }
    const long long narrowed_value = second.refused ? kNone : narrowed_read;
    if (narrowed_value == kNone) {
        return value != kNone || !second.refused ? std::move(first) : std::move(second);
    }
    if (value != kNone) {
        return first;  // the same value
    }
    const auto line = ocr::prepare_red_text(narrowed, red_text_options(settings, &crop, confirming_height(settings)));
    const auto again =
        line ? read_prepared(engine, *line, request(OcrLayout::single_line, kRedWhitelist)) : std::nullopt;
    const long long again_value = number_or_none(again ? whole_value(*again) : std::nullopt);
    // Ink of the glyphs' colour after the label is scenery: no digit follows it.
    const bool label_read = std::any_of(second.words->begin(), second.words->end(), [](const HudWord& word) {
        return word.text.find('M') != std::string::npos;
    });
    const bool confirmed = line && line->leading_ink * 100 < kLeadingInkPercent &&
                           (label_read || line->trailing_ink * 100 < kTrailingInkPercent) &&
                           !(narrowed_mask.sign_elsewhere && narrowed_value >= 0) && again_value == narrowed_value;
    second.refused = !confirmed;  // no second glyph height bears it out, or a digit or sign was lost
    return second;
}

}  // namespace

std::optional<std::vector<HudWord>> read_red_text(OcrEngine& engine, const HudFrame& mask, const HudFrame* crop,
                                                  const HudReadSettings& settings)
{
    auto reading = read_red_pass(engine, mask, crop, settings);
    if (reading.refused) {
        return std::vector<HudWord>{};
    }
    return std::move(reading.words);
}

RedPassReading read_red_pass(OcrEngine& engine, const HudFrame& mask, const HudFrame* crop,
                             const HudReadSettings& settings)
{
    if (!whole_image(mask)) {
        return {};
    }
    if (crop != nullptr && (crop->width != mask.width || crop->height != mask.height || !whole_image(*crop))) {
        crop = nullptr;  // not the image the mask was made from: its colours would mislead
    }
    if (settings.prepare_red) {
        RedPassReading first = read_red_line(engine, mask, crop, settings);
        if (first.refused || crop == nullptr || settings.red_fill_colours <= 0 ||
            red_share(mask) < settings.red_fill_share) {
            return first;
        }
        // Red everywhere: glyphs may have merged with red scenery in the mask, a digit or sign
        // lost with them. The HUD fills its text with one colour; the mask narrowed to that colour
        // parts them again.
        if (auto narrowed = fill_masked_line(*crop, settings)) {
            return read_narrowed_line(engine, std::move(*narrowed), *crop, settings, std::move(first));
        }
        return first;
    }
    // The mask inverted to one grey byte per pixel.
    const std::size_t count = std::size_t{mask.width} * mask.height;
    std::vector<std::uint8_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint8_t>(255 - mask.pixels[i * 4]);
    }
    const OcrImage image{pixels.data(), static_cast<int>(mask.width), static_cast<int>(mask.height), OcrPixels::grey};
    return {read_words(engine, image, request(OcrLayout::single_block, kRedWhitelist), as_is), false};
}

std::optional<std::vector<HudWord>> read_unfiltered(OcrEngine& engine, const HudFrame& crop,
                                                    const HudReadSettings& settings)
{
    if (!whole_image(crop)) {
        return std::nullopt;
    }
    if (!settings.prepare_unfiltered) {
        // The colours, in RGB order.
        const std::size_t count = std::size_t{crop.width} * crop.height;
        std::vector<std::uint8_t> pixels(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i * 3] = crop.pixels[i * 4 + 2];
            pixels[i * 3 + 1] = crop.pixels[i * 4 + 1];
            pixels[i * 3 + 2] = crop.pixels[i * 4];
        }
        const OcrImage image{pixels.data(), static_cast<int>(crop.width), static_cast<int>(crop.height),
                             OcrPixels::rgb};
        return read_words(engine, image, request(OcrLayout::sparse_text, kUnfilteredWhitelist), as_is);
    }
    const auto prepared = ocr::prepare_unfiltered(crop, settings.unfiltered_height, settings.border);
    // The light line is needed when the whole crop's reading is unsure or may be the HUD's list,
    // which only that reading tells: it is read on another thread (and so on another of the
    // engine's instances) meanwhile, and left unused when neither is so.
    const auto light_line = ocr::prepare_light_text(crop, settings.red_glyph_height, settings.border);
    auto read_light = [&engine, &light_line] {
        LightReading out;
        if (light_line) {
            out.words = read_prepared(engine, *light_line, request(OcrLayout::single_line, kUnfilteredWhitelist),
                                      &out.confidence);
        }
        return out;
    };
    std::future<LightReading> early;
    if (light_line && settings.light_alongside) {
        try {
            early = std::async(std::launch::async, read_light);
        } catch (const std::system_error&) {
            // No thread to spare: read below when needed.
        }
    }
    return read_prepared_crop(engine, crop, prepared, settings,
                              [&] { return early.valid() ? early.get() : read_light(); });
}

}  // namespace varnel
