# SPDX-License-Identifier: MIT
"""varnel.exe's resources read back from the built program: the version record, the manifest and
the application icon. A small reader of PE resources (standard library only) stands in for
Windows' own.

Environment (set by CTest): VARNEL_EXE, the program.
"""

import os
import struct
import xml.etree.ElementTree as ElementTree

import pytest

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(path):
    """{type id: {name id: bytes}} of a PE32+ file's resource section (first language of each)."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
    resource_rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
    table = optional + optional_size

    def offset_of(rva):
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if address <= rva < address + max(size, 1):
                return rva - address + raw
        raise ValueError("RVA %#x is in no section" % rva)

    root = offset_of(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, root + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, kinds in entries(0):
        for name, names in entries(kinds & 0x7FFFFFFF):
            _, leaf = next(entries(names & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, root + leaf)
            found.setdefault(kind, {})[name] = data[offset_of(rva):offset_of(rva) + size]
    return found


@pytest.fixture(scope="module")
def exe_resources():
    return resources(os.environ["VARNEL_EXE"])


def version_nodes(record, at=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, children), children the same."""
    length, value_length, text = struct.unpack_from("<HHH", record, at)
    key_end = at + 6
    while record[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = record[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value = record[value_at:value_at + value_length * (2 if text else 1)]
    children, child = [], (value_at + len(value) + 3) & ~3
    while child < at + length:
        node = version_nodes(record, child)
        children.append(node)
        child = (child + struct.unpack_from("<H", record, child)[0] + 3) & ~3
    return key, value, children


def version_strings(record):
    """The fixed file and product versions and the StringFileInfo values of a version record."""
    key, fixed, children = version_nodes(record)
    assert key == "VS_VERSION_INFO"
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    assert signature == 0xFEEF04BD

    def quad(ms, ls):
        return ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF

    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, values in tables:
                strings.update({k: v.decode("utf-16-le").rstrip("\0") for k, v, _ in values})
    return quad(file_ms, file_ls), quad(product_ms, product_ls), strings


def test_version_record_names_the_product(exe_resources):
    fixed, product, strings = version_strings(exe_resources[RT_VERSION][1])
    assert fixed == (0, 1, 0, 0)
    assert product == (0, 1, 0, 0)
    assert strings["CompanyName"] == "varnel"
    assert strings["FileDescription"] == "Varnel"
    assert strings["ProductName"] == "Varnel"
    assert strings["FileVersion"] == "0.1.0"
    assert strings["ProductVersion"] == "0.1.0"


def test_manifest_asks_for_per_monitor_dpi_windows_10_common_controls_and_utf8(exe_resources):
    manifest = ElementTree.fromstring(exe_resources[RT_MANIFEST][1])
    text = {element.tag.split("}")[-1]: (element.text or "").strip() for element in manifest.iter()}
    assert "PerMonitorV2" in text["dpiAwareness"]
    assert text["activeCodePage"] == "UTF-8"
    supported = [e.get("Id") for e in manifest.iter() if e.tag.endswith("supportedOS")]
    assert "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in supported  # Windows 10 and 11
    controls = [e for e in manifest.iter()
                if e.tag.endswith("assemblyIdentity") and e.get("name") == "Microsoft.Windows.Common-Controls"]
    assert [c.get("version") for c in controls] == ["6.0.0.0"]
    levels = [e.get("level") for e in manifest.iter() if e.tag.endswith("requestedExecutionLevel")]
    assert levels == ["asInvoker"]


def test_application_icon_is_the_red_square_with_the_white_v(exe_resources):
    group = exe_resources[RT_GROUP_ICON][1]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1
    images = {}
    for i in range(count):
        width, _, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images[width or 256] = (bits, exe_resources[RT_ICON][image_id])
    assert {16, 32, 48, 256} <= set(images)
    assert images[256][1][:8] == b"\x89PNG\r\n\x1a\n"

    bits, image = images[32]
    assert bits == 32
    header_size, width, height = struct.unpack_from("<Iii", image, 0)
    assert (width, height) == (32, 64)

    def pixel(x, y):  # (r, g, b, a); rows are stored bottom-up
        b, g, r, a = image[header_size + 4 * ((31 - y) * 32 + x):][:4]
        return r, g, b, a

    assert pixel(0, 0)[3] == 0, "the corners are rounded off"
    r, g, b, a = pixel(16, 3)
    assert a == 255 and (r, g, b) == (0xB8, 0x1C, 0x1C), "red at the top middle, above the V"
    assert pixel(16, 24)[:3] == (255, 255, 255), "white at the bottom of the V"
