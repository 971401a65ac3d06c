// SPDX-License-Identifier: MIT
#pragma once
// The one JSON type of the bridge. Insertion order is kept, so payload records come out in the
// field order their owners define; code that needs sorted keys says so itself.

#include <nlohmann/json.hpp>

namespace varnel {
using Json = nlohmann::ordered_json;
}
