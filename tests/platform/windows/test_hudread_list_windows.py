# SPDX-License-Identifier: MIT
"""varnel-hudread.exe reading a list of images in one run under Wine: each gets the reading it
gets alone, a Windows list (CRLF line ends, a blank line) is read as written, a missing file is
named while the others are still read, and the libraries say nothing on stderr: the image library
although the Windows build has none of its format libraries (an engine asks for TIFF and PNG all
the same), the OCR engine although only the English model ships (others are passed over).

Environment (set by CTest): VARNEL_HUDREAD_EXE, the Windows tool; VARNEL_WINE, the emulator
command (space-separated, with its VAR=value words).
"""

import json
import os
import pathlib

from wine import run_wine

CROPS = pathlib.Path(__file__).resolve().parents[2] / "data" / "hud"
IMAGES = [CROPS / "hud_410x65_00_red.png", CROPS / "hud_576x91_03_none.png", CROPS / "hud_576x91_07_list.png"]


def hudread(*args):
    """(status, stdout, stderr) of the tool."""
    done = run_wine([os.environ["VARNEL_HUDREAD_EXE"], *args], timeout=300)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def library_lines(stderr):
    """Leptonica's messages ("Error in pixReadMemTiff: ...", "Warning in ...", "Info in ...") and
    Tesseract's about models ("Error opening data file ...", "Failed loading language ...")."""
    return [
        line
        for line in stderr.splitlines()
        if line.split(" in ", 1)[0] in ("Error", "Warning", "Info") or "traineddata" in line or "language" in line
    ]


def test_a_list_reads_each_image_as_alone_and_quietly(tmp_path):
    alone = {}
    for image in IMAGES:
        status, out, err = hudread(image)
        assert status == 0, err
        assert library_lines(err) == []
        alone[str(image)] = json.loads(out)

    missing = tmp_path / "missing.png"
    listing = tmp_path / "crops.txt"
    listing.write_bytes(f"{IMAGES[0]}\r\n\r\n{missing}\r\n{IMAGES[1]}\r\n{IMAGES[2]}".encode())
    status, out, err = hudread("--timed", "--files", listing)
    assert status == 1
    assert str(missing) in err
    assert library_lines(err) == []
    lines = [line.split("\t") for line in out.splitlines()]
    assert [fields[0] for fields in lines] == [str(image) for image in IMAGES]
    for path, millis, reading in lines:
        assert float(millis) > 0
        assert json.loads(reading) == alone[path]
