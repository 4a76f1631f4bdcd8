#include "core/model/events/event_text_reader.h"

#include "core/utils/json_string_scan.h"
#include "platform/text/utf8.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

namespace {

// An event has at most ten fields and "T"; a text with more members is read the general way.
constexpr std::size_t kMostMembers = 16;
// Values the event does not read are checked to this depth; deeper ones are read the general way
// (far below the depth parseJson allows, so whatever is taken here parseJson takes too).
constexpr int kDeepestSkipped = 32;
// A plain integer of this many digits stays an integer in the JSON library (never a float).
constexpr std::size_t kMostDigits = 19;

enum class ValueType : std::uint8_t { string, null, integer, textList, other };

// One member of the event's object. `raw` is a string's content between its quotes, an integer's
// digits, a list from its '[' to its ']'.
struct Member {
    std::string_view key;
    std::string_view raw;
    ValueType type = ValueType::other;
    bool escaped = false; // a string holding escapes (or a list holding such a string)
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A string's content as the JSON library decodes it; `raw` holds only the escapes the scanner let
// through (no \u).
std::string unescape(std::string_view raw, bool escaped)
{
    if (!escaped) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default: // '"', '\\' and '/' stand for themselves
            out += raw[i];
            break;
        }
    }
    return out;
}

// A forward scan over the text. Every scan checks what it passes as the JSON grammar does and
// answers false on anything it does not take, leaving the position undefined.
class Scanner {
public:
    explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    void skipSpace()
    {
        while (at_ < end_ && isSpace(*at_))
            ++at_;
    }
    bool atEnd() const { return at_ == end_; }
    bool next(char c)
    {
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    char peek() const { return at_ < end_ ? *at_ : '\0'; }

    // The string that opens here: its content and whether it holds escapes.
    bool string(std::string_view& content, bool& escaped)
    {
        if (!next('"')) return false;
        const std::string_view rest(at_, static_cast<std::size_t>(end_ - at_));
        escaped = false;
        std::size_t i = 0;
        while (true) {
            i = plainStringRunEnd(rest, i);
            if (i >= rest.size()) return false;
            const auto c = static_cast<unsigned char>(rest[i]);
            if (c == '"') {
                content = rest.substr(0, i);
                at_ += i + 1;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (i + 1 == rest.size()) return false;
                switch (rest[i + 1]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    i += 2;
                    continue;
                default: // \u (read the general way) or no escape at all
                    return false;
                }
            }
            if (c < 0x20) return false;
            // A byte above 0x7F starts a character the JSON library takes only well-formed.
            const std::size_t length = utf8CharacterLength(
                std::span(reinterpret_cast<const std::uint8_t*>(rest.data()) + i, rest.size() - i));
            if (length == 0) return false;
            i += length;
        }
    }

    // A number that is a plain integer of at most kMostDigits digits: its text.
    bool integer(std::string_view& digits)
    {
        const char* begin = at_;
        next('-');
        const char* first = at_;
        if (next('0')) {
            // nothing may follow a leading zero but what ends the number
        } else {
            while (at_ < end_ && isDigit(*at_))
                ++at_;
        }
        const auto count = static_cast<std::size_t>(at_ - first);
        if (count == 0 || count > kMostDigits) return false;
        // A fraction or an exponent: read the general way.
        if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E' || isDigit(*at_))) return false;
        digits = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
        return true;
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Any value, checked and passed over; `depth` counts the containers it stands in.
    bool skipValue(int depth)
    {
        std::string_view ignored;
        bool escaped = false;
        switch (peek()) {
        case '"':
            return string(ignored, escaped);
        case 'n':
            return literal("null");
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case '[':
        case '{':
            return container(depth);
        default:
            return integer(ignored);
        }
    }

    // The list that opens here: whether it held strings only, and whether one held escapes.
    bool list(Member& member)
    {
        const char* begin = at_;
        ++at_; // '['
        bool strings = true;
        skipSpace();
        if (!next(']')) {
            do {
                skipSpace();
                if (peek() == '"') {
                    std::string_view ignored;
                    bool escaped = false;
                    if (!string(ignored, escaped)) return false;
                    member.escaped = member.escaped || escaped;
                } else {
                    strings = false;
                    if (!skipValue(2)) return false;
                }
                skipSpace();
            } while (next(','));
            if (!next(']')) return false;
        }
        member.type = strings ? ValueType::textList : ValueType::other;
        member.raw = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
        return true;
    }

    // The strings of a list that list() took.
    static std::vector<std::string> listTexts(std::string_view raw, bool escaped)
    {
        std::vector<std::string> out;
        Scanner scan(raw);
        scan.next('[');
        scan.skipSpace();
        if (scan.next(']')) return out;
        do {
            scan.skipSpace();
            std::string_view content;
            bool itemEscaped = false;
            scan.string(content, itemEscaped);
            out.push_back(unescape(content, escaped && itemEscaped));
            scan.skipSpace();
        } while (scan.next(','));
        return out;
    }

    // The members of the event's object, which must be the whole text.
    bool object(std::array<Member, kMostMembers>& members, std::size_t& count)
    {
        skipSpace();
        if (!next('{')) return false;
        count = 0;
        skipSpace();
        if (next('}')) return false; // no "T"
        do {
            skipSpace();
            Member member;
            bool escaped = false;
            if (!string(member.key, escaped) || escaped) return false;
            for (std::size_t i = 0; i < count; ++i)
                if (members[i].key == member.key) return false; // the general reading keeps the last
            skipSpace();
            if (!next(':')) return false;
            skipSpace();
            if (!memberValue(member)) return false;
            if (count == kMostMembers) return false;
            members[count++] = member;
            skipSpace();
        } while (next(','));
        if (!next('}')) return false;
        skipSpace();
        return atEnd();
    }

private:
    bool memberValue(Member& member)
    {
        switch (peek()) {
        case '"':
            member.type = ValueType::string;
            return string(member.raw, member.escaped);
        case 'n':
            member.type = ValueType::null;
            return literal("null");
        case '[':
            return list(member);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            member.type = ValueType::integer;
            return integer(member.raw);
        default:
            return skipValue(1);
        }
    }

    bool container(int depth)
    {
        if (depth >= kDeepestSkipped) return false;
        const char close = *at_ == '[' ? ']' : '}';
        ++at_;
        skipSpace();
        if (next(close)) return true;
        do {
            skipSpace();
            if (close == '}') {
                std::string_view ignored;
                bool escaped = false;
                if (!string(ignored, escaped)) return false;
                skipSpace();
                if (!next(':')) return false;
                skipSpace();
            }
            if (!skipValue(depth + 1)) return false;
            skipSpace();
        } while (next(','));
        return next(close);
    }

    const char* at_;
    const char* end_;
};

// The members of one event, and its fields read from them as the strict decoder reads them from
// JSON values; false where that decoder would fail or where a field is JSON-valued.
class Fields {
public:
    Fields(const std::array<Member, kMostMembers>& members, std::size_t count)
        : members_(members), count_(count)
    {}

    // Members mostly come in the order of the kind's fields: the search starts after the last found.
    const Member* find(std::string_view key) const
    {
        for (std::size_t n = 0; n < count_; ++n) {
            const std::size_t i = (next_ + n) % count_;
            if (members_[i].key == key) {
                next_ = i + 1;
                return &members_[i];
            }
        }
        return nullptr;
    }

    bool read(std::string_view key, std::string& out) const
    {
        const Member* m = find(key);
        if (!m || m->type != ValueType::string) return false;
        out = unescape(m->raw, m->escaped);
        return true;
    }
    bool read(std::string_view key, std::optional<std::string>& out) const
    {
        const Member* m = find(key);
        if (!m || m->type == ValueType::null) {
            out.reset();
            return true;
        }
        if (m->type != ValueType::string) return false;
        out = unescape(m->raw, m->escaped);
        return true;
    }
    bool read(std::string_view key, std::int64_t& out) const
    {
        const Member* m = find(key);
        if (!m || m->type != ValueType::integer) return false;
        // Beyond 64 bits the general reading fails too.
        const char* first = m->raw.data();
        const char* last = first + m->raw.size();
        const auto [end, error] = std::from_chars(first, last, out);
        return error == std::errc() && end == last;
    }
    bool read(std::string_view key, DateTime& out) const
    {
        std::string text;
        if (!read(key, text)) return false;
        try {
            out = DateTime::parse(text);
        } catch (const std::invalid_argument&) {
            return false;
        }
        return true;
    }
    bool read(std::string_view key, std::vector<std::string>& out) const
    {
        const Member* m = find(key);
        if (!m || m->type != ValueType::textList) return false;
        out = Scanner::listTexts(m->raw, m->escaped);
        return true;
    }
    // Fields held as JSON values are read the general way.
    bool read(std::string_view, SharedJson&) const { return false; }

private:
    const std::array<Member, kMostMembers>& members_;
    std::size_t count_;
    mutable std::size_t next_ = 0;
};

} // namespace

std::optional<LockWrenEvent> readPlainEventText(std::string_view text)
{
    std::array<Member, kMostMembers> members;
    std::size_t count = 0;
    if (!Scanner(text).object(members, count)) return std::nullopt;
    const Fields fields(members, count);
    const Member* t = fields.find("T");
    if (!t || t->type != ValueType::string || t->escaped) return std::nullopt;
    const auto kind = eventKindNamed(t->raw);
    if (!kind) return std::nullopt;
    switch (*kind) {
#define LOCKWREN_EVENT_READ_TEXT_FIELD(type, name)                                                           \
    if (!fields.read(#name, values.name)) return std::nullopt;
#define LOCKWREN_EVENT_READ_TEXT_CASE(Class, kind, ifaces)                                                   \
    case EventKind::kind: {                                                                                  \
        Class::Fields values;                                                                                \
        LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_READ_TEXT_FIELD) return LockWrenEvent(                   \
            Class(std::move(values)));                                                                       \
    }
        LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_READ_TEXT_CASE)
#undef LOCKWREN_EVENT_READ_TEXT_CASE
#undef LOCKWREN_EVENT_READ_TEXT_FIELD
    }
    return std::nullopt;
}

} // namespace lockwren
