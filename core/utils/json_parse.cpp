#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lockwren {

namespace {

// Builds the value from the parser's events. Object members are gathered in a vector of their
// own (movable keys, so growing it never deep-copies a value) and moved into the object when it
// closes. Only the innermost open container grows, so pointers to open containers stay valid.
class OrderedBuilder {
public:
    using Binary = Json::binary_t;

    explicit OrderedBuilder(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string& /*text*/) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Binary& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool key(std::string& name)
    {
        Frame& frame = frames_.back();
        if (const auto found = findMember(frame, name)) {
            frame.pending = *found; // a repeated key: its value is replaced in place
            return true;
        }
        if (frame.index) frame.index->emplace(name, frame.members.size());
        frame.members.emplace_back(std::move(name), nullptr);
        if (!frame.index && frame.members.size() > kIndexFrom) buildIndex(frame);
        frame.pending = frame.members.size() - 1;
        return true;
    }

    bool parse_error(std::size_t position, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*e*/)
    {
        errorPosition_ = position;
        return false;
    }

    Json& result() { return root_; }
    std::size_t errorPosition() const { return errorPosition_; }
    bool tooDeep() const { return tooDeep_; }

private:
    static constexpr std::size_t kIndexFrom = 16;

    struct Frame {
        Json* value;
        std::vector<std::pair<std::string, Json>> members;                   // objects only
        std::size_t pending = 0;                                             // member whose key came last
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index; // large objects only
    };

    static std::optional<std::size_t> findMember(const Frame& frame, const std::string& name)
    {
        if (frame.index) {
            const auto it = frame.index->find(name);
            if (it == frame.index->end()) return std::nullopt;
            return it->second;
        }
        for (std::size_t i = 0; i < frame.members.size(); ++i)
            if (frame.members[i].first == name) return i;
        return std::nullopt;
    }

    static void buildIndex(Frame& frame)
    {
        frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < frame.members.size(); ++i)
            frame.index->emplace(frame.members[i].first, i);
    }

    // Places a value where the parser is: the root, the next array element, or the member whose
    // key came last. Returns where it went.
    Json* place(Json&& v)
    {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& frame = frames_.back();
        if (frame.value->is_array()) {
            auto& items = frame.value->get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        Json& slot = frame.members[frame.pending].second;
        slot = std::move(v);
        return &slot;
    }

    bool put(Json&& v)
    {
        place(std::move(v));
        return true;
    }

    bool open(Json&& container)
    {
        if (frames_.size() >= maxDepth_) {
            tooDeep_ = true;
            return false; // stops the parse
        }
        Json* where = place(std::move(container));
        frames_.push_back(Frame{where, {}, 0, nullptr});
        return true;
    }

    bool close()
    {
        Frame& frame = frames_.back();
        if (frame.value->is_object()) {
            auto& object = frame.value->get_ref<Json::object_t&>();
            object.reserve(frame.members.size());
            for (auto& [name, value] : frame.members)
                object.emplace_back(std::move(name), std::move(value));
        }
        frames_.pop_back();
        return true;
    }

    std::size_t maxDepth_;
    Json root_;
    std::vector<Frame> frames_;
    std::size_t errorPosition_ = 0;
    bool tooDeep_ = false;
};

} // namespace

Json parseJson(std::string_view text, std::size_t maxDepth)
{
    OrderedBuilder builder(maxDepth);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        if (builder.tooDeep())
            throw JsonReadError("Invalid JSON: nested deeper than " + std::to_string(maxDepth) + " levels");
        throw JsonReadError("Invalid JSON at byte " + std::to_string(builder.errorPosition()));
    }
    return std::move(builder.result());
}

} // namespace lockwren
