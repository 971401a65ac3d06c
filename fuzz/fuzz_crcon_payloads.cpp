// SPDX-License-Identifier: MIT
// What a page hands the CRCON link: the `config` argument of set_crcon_config (first byte 'c')
// and the payload text of a "crcon-req" event (anything else), with the reply a request gets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crcon_proxy/crcon_proxy.hpp"
#include "live_feed/crcon_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel;
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'c') {
        const Json value = Json::parse(text, nullptr, false);
        if (auto config = read_crcon_config(value); config) {
            (void)config->url.size();
        }
        return 0;
    }
    auto request = read_crcon_req(text);
    if (!request) {
        return 0;
    }
    // The reply carries the page's own id back; it must serialise whatever the id held.
    (void)crcon_reply(request->id, Result<Json>(make_error("endpoint not allowed"))).dump();
    return 0;
}
