#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes what the Windows SDK's own headers say of the COM and Windows Runtime interfaces that
platform/windows declares itself: each interface's id, its base (IUnknown or IInspectable) and its
methods in vtable order. The Windows build compiles graphics_capture_abi_check.cpp against the
written header, so a declaration of ours that differs fails the build.

Usage: windows-sdk-abi.py SDK_INCLUDE_DIR OUTPUT_HEADER
SDK_INCLUDE_DIR is the restored package's c/Include/<version> folder (winrt/, um/ below it).
"""

import re
import sys
from pathlib import Path

# The headers that hold the interfaces we declare.
HEADERS = [
    "winrt/windows.foundation.h",
    "winrt/windows.foundation.collections.h",
    "winrt/windows.graphics.capture.h",
    "winrt/windows.graphics.directx.direct3d11.h",
    "um/Windows.Graphics.Capture.Interop.h",
    "um/windows.graphics.directx.direct3d11.interop.h",
]

METHOD = re.compile(r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\(|IFACEMETHOD\((\w+)\)")
# MIDL's C++ form: MIDL_INTERFACE("id") Name : public Base { ... };
MIDL = re.compile(r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n\s*\};', re.S)
# Hand-written interop headers: DECLARE_INTERFACE_IID_(Name, Base, "id") { ... };
DECLARED = re.compile(r'DECLARE_INTERFACE_IID_\(\s*(\w+)\s*,\s*(\w+)\s*,\s*"([0-9a-fA-F-]{36})"\s*\)\s*\{(.*?)\n\};', re.S)
# struct __declspec(uuid("id")) Name : public Base { ... };
UUID_STRUCT = re.compile(r'struct\s+__declspec\(uuid\("([0-9a-fA-F-]{36})"\)\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n\};', re.S)
# A parameterized delegate's specialization and the mangled name MIDL gives it.
DELEGATE = re.compile(
    r'struct\s+__declspec\(uuid\("([0-9a-fA-F-]{36})"\)\)\s*(ITypedEventHandler|IEventHandler)<[^{]*?\{.*?'
    r'typedef\s+\w+<[^;]*>\s+(\w+)_t;', re.S)
# The delegate templates' own methods (windows.foundation.h).
DELEGATE_IMPL = re.compile(r'struct\s+(ITypedEventHandler_impl|IEventHandler_impl)\b[^{;]*:\s*(?:public\s+)?(\w+)\s*\{(.*?)\n\s*\};', re.S)


def methods(body):
    return [a or b for a, b in METHOD.findall(body)]


def guid_literal(text):
    parts = text.lower().split("-")
    rest = parts[3] + parts[4]
    data4 = ", ".join("0x" + rest[i:i + 2] for i in range(0, 16, 2))
    return "GUID{0x%s, 0x%s, 0x%s, {%s}}" % (parts[0], parts[1], parts[2], data4)


def main():
    root = Path(sys.argv[1])
    found = {}
    delegate_methods = {}
    for name in HEADERS:
        text = (root / name).read_text(encoding="utf-8", errors="replace")
        for iid, iface, base, body in MIDL.findall(text):
            found.setdefault(iface, (iid, base, methods(body)))
        for iface, base, iid, body in DECLARED.findall(text):
            found.setdefault(iface, (iid, base, methods(body)))
        for iid, iface, base, body in UUID_STRUCT.findall(text):
            found.setdefault(iface, (iid, base, methods(body)))
        for template, base, body in DELEGATE_IMPL.findall(text):
            delegate_methods[template.replace("_impl", "")] = (base, methods(body))
        for iid, template, mangled in DELEGATE.findall(text):
            found.setdefault(mangled, (iid, None, template))
    lines = [
        "// Written by scripts/windows/windows-sdk-abi.py from the Windows SDK's headers; do not edit.",
        "#pragma once",
        "#include <windows.h>",
        "",
    ]
    for iface, (iid, base, listed) in sorted(found.items()):
        if base is None:  # a delegate: its template's base and methods
            if listed not in delegate_methods:
                sys.exit("windows-sdk-abi: no %s template found for %s" % (listed, iface))
            base, listed = delegate_methods[listed]
        lines.append("#define VARNEL_SDK_IID_%s %s" % (iface, guid_literal(iid)))
        lines.append('#define VARNEL_SDK_BASE_%s "%s"' % (iface, base))
        lines.append('#define VARNEL_SDK_METHODS_%s "%s"' % (iface, "".join(m + "," for m in listed)))
    if not found:
        sys.exit("windows-sdk-abi: no interfaces found under %s" % root)
    out = Path(sys.argv[2])
    out.parent.mkdir(parents=True, exist_ok=True)
    text = "\n".join(lines) + "\n"
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


if __name__ == "__main__":
    main()
