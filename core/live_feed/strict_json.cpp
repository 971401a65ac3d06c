// SPDX-License-Identifier: MIT
#include "live_feed/strict_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include "util/utf8.hpp"

namespace varnel {

namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the page only needs the rest.
// The rest quotes the bytes last read, which in a body that is not UTF-8 are not UTF-8 either:
// they are escaped here, so the text can travel in a JSON string.
std::string page_text_of(const std::string& what)
{
    std::string_view text(what);
    if (!text.empty() && text.front() == '[') {
        if (const auto end = text.find("] "); end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return escape_invalid_utf8(text);
}

class DomBuilder {
public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    DomBuilder(Json& root, DuplicateKeys duplicates, const KeyFilter* filter)
        : root_(root), duplicates_(duplicates), filter_(filter)
    {
    }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(number_integer_t value) { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) { return scalar(value); }
    bool number_float(number_float_t value, const string_t& /*lexeme*/) { return scalar(value); }
    bool string(string_t& value)
    {
        if (skipping()) {
            return true;
        }
        return put(std::move(value)) != nullptr;
    }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name)
    {
        if (skip_depth_ > 0) {
            return true;
        }
        if (filter_ != nullptr) {
            if (!frames_.back().is_map && !contains(filter_->record_keys, name)) {
                skip_next_value_ = true;
                return true;
            }
            next_is_map_ = contains(filter_->map_keys, name);
        }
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
        error_ = page_text_of(error.what());
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Frame {
        bool is_map = false;         // an object whose members are all kept
        bool holds_records = false;  // an array, under a record key, whose objects are records
    };

    static bool contains(std::initializer_list<std::string_view> keys, std::string_view key)
    {
        for (const std::string_view k : keys) {
            if (k == key) {
                return true;
            }
        }
        return false;
    }

    // True while inside a value that is being skipped; a skipped scalar ends the skip.
    bool skipping()
    {
        if (skip_depth_ > 0) {
            return true;
        }
        if (skip_next_value_) {
            skip_next_value_ = false;
            return true;
        }
        return false;
    }

    template <class V>
    bool scalar(V value)
    {
        if (skipping()) {
            return true;
        }
        return put(Json(value)) != nullptr;
    }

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
        if (stack_.size() + skip_depth_ >= kMaxJsonDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        if (skip_depth_ > 0 || skip_next_value_) {
            skip_next_value_ = false;
            ++skip_depth_;
            return true;
        }
        // Only a key says what an object is. Inside a record in array form the maps come by
        // position, so an array's objects are kept whole unless the array itself sits under a
        // record key (a list of records, such as `stats`).
        const bool in_array = !stack_.empty() && stack_.back()->is_array();
        const bool keep_whole = next_is_map_ || (in_array && !frames_.back().holds_records);
        const bool under_record_key = !stack_.empty() && !in_array && !frames_.back().is_map;
        Json* value = put(std::move(empty));
        stack_.push_back(value);
        frames_.push_back(Frame{keep_whole && value->is_object(), under_record_key && value->is_array()});
        next_is_map_ = false;
        return true;
    }

    bool close()
    {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        stack_.pop_back();
        frames_.pop_back();
        return true;
    }

    Json& root_;
    DuplicateKeys duplicates_;
    const KeyFilter* filter_;
    std::vector<Frame> frames_;      // beside stack_: what kind of container each one is
    std::size_t skip_depth_ = 0;     // containers open inside a skipped value
    bool skip_next_value_ = false;   // the next value belongs to a key that is not kept
    bool next_is_map_ = false;       // the next value belongs to a map key
    // Pointers stay valid: a container only grows while none of its children is open.
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

Result<Json> parse_json_text(std::string_view text, DuplicateKeys duplicates, const KeyFilter* filter)
{
    Json root;
    DomBuilder builder(root, duplicates, filter);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        return make_error(builder.error().empty() ? std::string("unreadable JSON") : builder.error());
    }
    return root;
}

}  // namespace varnel
