// SPDX-License-Identifier: MIT
#include "live_feed/strict_json.hpp"

#include <string>
#include <utility>
#include <vector>

namespace varnel {

namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the page only needs the rest.
std::string without_exception_tag(const std::string& what)
{
    if (!what.empty() && what.front() == '[') {
        if (const auto end = what.find("] "); end != std::string::npos) {
            return what.substr(end + 2);
        }
    }
    return what;
}

class DomBuilder {
public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    DomBuilder(Json& root, DuplicateKeys duplicates) : root_(root), duplicates_(duplicates) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool value) { return put(value) != nullptr; }
    bool number_integer(number_integer_t value) { return put(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
    bool number_float(number_float_t value, const string_t& /*lexeme*/) { return put(value) != nullptr; }
    bool string(string_t& value) { return put(std::move(value)) != nullptr; }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name)
    {
        auto& object = *stack_.back()->get_ptr<Json::object_t*>();
        if (duplicates_ == DuplicateKeys::later_wins) {
            slot_ = &object[name];
            *slot_ = nullptr;
            return true;
        }
        // ordered_map is a vector of pairs; appending through the vector keeps a repeated key.
        auto& entries = static_cast<std::vector<std::pair<const std::string, Json>>&>(object);
        entries.emplace_back(std::move(name), nullptr);
        slot_ = &entries.back().second;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error)
    {
        error_ = without_exception_tag(error.what());
        return false;
    }

    const std::string& error() const { return error_; }

private:
    Json* put(Json value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.get_ptr<Json::array_t*>()->push_back(std::move(value));
            return &parent.get_ptr<Json::array_t*>()->back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool open(Json empty)
    {
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        Json* value = put(std::move(empty));
        stack_.push_back(value);
        return true;
    }

    bool close()
    {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    DuplicateKeys duplicates_;
    // Pointers stay valid: a container only grows while none of its children is open.
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

Result<Json> parse_json_text(std::string_view text, DuplicateKeys duplicates)
{
    Json root;
    DomBuilder builder(root, duplicates);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        return make_error(builder.error().empty() ? std::string("unreadable JSON") : builder.error());
    }
    return root;
}

}  // namespace varnel
