# SPDX-License-Identifier: MIT
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#pragma once\n#include <string_view>\n"
  "inline constexpr std::string_view ${SYMBOL} = R\"__embed__(${content})__embed__\";\n")
