// SPDX-License-Identifier: MIT
#pragma once
// HTTP statuses as error texts show them: "404 Not Found", "599 <unknown status code>".

#include <string>

namespace varnel {

std::string http_status_text(long status);
inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace varnel
