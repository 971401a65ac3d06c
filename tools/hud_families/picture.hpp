// SPDX-License-Identifier: MIT
#pragma once
// A HUD band picture built in linear steps: scenery, then text masks laid on it with outline,
// shadow and fill, then what a screen or a capture does to it (rescaling, JPEG-like artefacts,
// grain).

#include <array>
#include <random>
#include <string>
#include <vector>

#include "text_mask.hpp"

namespace varnel::hud_families {

using Rgb = std::array<float, 3>;  // red, green, blue, 0 to 1

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;  // three per pixel, rows top to bottom
    Picture(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w * h * 3), 0.0f) {}
};

enum class Scenery {
    unknown,
    muted_photo,   // grass, earth and rock: noise of several scales in greens, browns and greys
    dark_photo,    // night: dark noise with a few lights
    bright_photo,  // sky, sand, snow
    gradient,      // a smooth sky or dusk gradient with faint grain
    red_blur,      // out-of-focus fire, sunset, pink and orange lights: most of it is strongly red
};

void paint_scenery(Picture& picture, Scenery scenery, std::mt19937& random);

// How a mask is put on the picture: a shadow first, then the outline, then the fill.
struct Paint {
    Rgb fill{1, 0, 0};
    int outline_radius = 0;  // 0: none
    Rgb outline{0, 0, 0};
    float outline_opacity = 0.7f;
    int shadow_dx = 0;  // 0 and 0: no shadow
    int shadow_dy = 0;
    int shadow_blur = 0;
    float shadow_opacity = 0.6f;
};

// Lays `mask` with its left edge at `left` and its baseline at `baseline`.
void lay(Picture& picture, const Mask& mask, int left, int baseline, const Paint& paint);

enum class Filter {
    unknown,
    nearest,
    bilinear,
    good,  // cairo's box-filtered resampling
};

// The picture resampled to `width` x `height`.
Picture rescaled(const Picture& picture, int width, int height, Filter filter);

// The picture through a JPEG encoder and decoder at `quality` (chroma halved both ways).
Picture jpeg_round_trip(const Picture& picture, int quality);

void add_grain(Picture& picture, float sigma, std::mt19937& random);

// Writes a PNG; false on failure.
bool write_png(const Picture& picture, const std::string& path);

}  // namespace varnel::hud_families
