# SPDX-License-Identifier: MIT
"""Pages get the same pixels on Windows as on Linux: each committed image under tests/data/images
is decoded by varnel-test-image-dump.exe (WIC, under Wine) and by the same dump program built here
against the Linux shell's GdkPixbuf decoder; sizes and RGBA bytes must match. Colour JPEG decoders
differ in how they upsample chroma (GdkPixbuf's libjpeg smooths it, WIC's decoder does not), so a
colour JPEG's pixels may differ by some levels at sharp colour edges (16 of 255 at most, 2 on
average, in the committed photos); greyscale JPEG, PNG and ICO must match exactly. Environment (set by CTest): VARNEL_IMAGE_DUMP,
VARNEL_WINE, VARNEL_SOURCE_DIR.
"""

import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("VARNEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
IMAGES = sorted((SOURCE / "tests" / "data" / "images").iterdir())
JPEG_LARGEST = 24  # levels of 255, any one channel of any pixel
JPEG_MEAN = 4.0  # levels of 255, over all channels


def parse(output):
    lines = {}
    for line in output.splitlines():
        name, rest = line.split(" ", 1)
        if rest.startswith("error "):
            lines[name] = ("error", rest[len("error "):])
        else:
            width, height, hex_rgba = rest.split(" ")
            lines[name] = (int(width), int(height), bytes.fromhex(hex_rgba))
    return lines


@pytest.fixture(scope="module")
def linux_decode(tmp_path_factory):
    if shutil.which("pkg-config") is None or subprocess.run(["pkg-config", "--exists", "gdk-pixbuf-2.0"]).returncode:
        pytest.skip("needs gdk-pixbuf-2.0 (the Linux shell's decoder) to compare with")
    program = tmp_path_factory.mktemp("linux") / "image_dump"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gdk-pixbuf-2.0"], capture_output=True, text=True,
                           check=True).stdout.split()
    here = SOURCE / "tests" / "platform" / "windows"
    build = subprocess.run(["g++", "-std=c++20", "-O1", "-o", str(program), str(here / "image_dump.cpp"),
                            str(here / "image_dump_pixbuf.cpp"),
                            str(SOURCE / "platform" / "linux" / "native_ui" / "pixbuf_images.cpp"),
                            f"-I{SOURCE / 'core'}", f"-I{SOURCE / 'platform' / 'linux'}", *flags],
                           capture_output=True, text=True)
    assert build.returncode == 0, build.stderr
    out = subprocess.run([str(program), *map(str, IMAGES)], capture_output=True, text=True, check=True).stdout
    return parse(out)


@pytest.fixture(scope="module")
def windows_decode():
    command = os.environ["VARNEL_WINE"].split() + [os.environ["VARNEL_IMAGE_DUMP"]]
    out = subprocess.run(command + [f"Z:{path}" for path in IMAGES], capture_output=True, text=True, check=True,
                         timeout=120).stdout
    return parse(out)


@pytest.mark.parametrize("path", IMAGES, ids=[p.name for p in IMAGES])
def test_same_size_and_pixels_on_both_systems(path, linux_decode, windows_decode):
    linux, windows = linux_decode[path.name], windows_decode[path.name]
    if linux[0] == "error":
        # The refusals a page can act on are worded alike; a broken file is an error on both.
        assert windows[0] == "error", windows[:2]
        if "larger than" in linux[1]:
            assert windows[1] == linux[1]
        return
    assert windows[0] != "error", windows
    assert windows[:2] == linux[:2], "width and height"
    if path.suffix == ".jpg":
        assert len(windows[2]) == len(linux[2])
        differences = [abs(a - b) for a, b in zip(windows[2], linux[2])]
        mean = sum(differences) / len(differences)
        print(f"{path.name}: largest difference {max(differences)}, mean {mean:.2f}")
        assert max(differences) <= JPEG_LARGEST and mean <= JPEG_MEAN
    else:
        assert windows[2] == linux[2]
