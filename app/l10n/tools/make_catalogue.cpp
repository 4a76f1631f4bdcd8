// Build tool: reads the text tables (messages.tsv, exception_messages.tsv, screen_texts.tsv) and
// writes the C++ that serves them. Any fault in a table (a missing French or English text, an unknown
// placeholder, a duplicate key, also across messages.tsv and screen_texts.tsv, a plural form without
// its partner) stops the build with the line at fault.
//
// Usage: make_catalogue <messages.tsv> <exception_messages.tsv> <screen_texts.tsv> <out.inc> <out.cpp>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One entry of a table's second column: "name" is a string, "count:int" an integer. isInt decides
// both the parameter type and the conversion to text in the generated operation.
struct Argument {
    std::string name;
    bool isInt = false;
};

// One parsed line of a table. The two forms of a plural are two rows with the same key.
struct Row {
    std::string key;    // without a plural suffix
    std::string plural; // "", "one" or "other"
    std::vector<Argument> arguments;
    std::string english;
    std::string french;
    int line = 0;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what)
{
    std::cerr << file << ":" << line << ": " << what << "\n";
    std::exit(1);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline does not deliver an empty part after a final separator, so it is added here. A line
    // with nothing after its third tab thus still has four columns and is reported as lacking its
    // French text, not as having the wrong number of columns.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

bool isIdentifier(const std::string& name)
{
    // The cast is needed because isalpha and isalnum are undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The table's escapes (\n, \t, \\) become the characters they stand for.
std::string unescape(const std::string& text, const std::string& file, int line)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Moves on to the character after the backslash, and the loop's own step then passes it.
        // Without the size test, a final backslash would have no character to read.
        if (++i == text.size()) fail(file, line, "a backslash ends the text");
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            fail(file, line, std::string("unknown escape \\") + text[i]);
        }
    }
    return out;
}

// Every {name} of a text must be one of its arguments or a value of the build.
void checkPlaceholders(const Row& row, const std::string& text, const std::string& file)
{
    // At run time fillPlaceholders would leave an unknown name in the text, braces included;
    // checking here turns that into a build error.
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const auto close = text.find('}', open);
        if (close == std::string::npos) fail(file, row.line, "an unclosed { in " + row.key);
        const auto name = text.substr(open + 1, close - open - 1);
        // Accepted without being declared, since fillPlaceholders supplies it itself.
        bool known = name == "supportEmail";
        for (const auto& argument : row.arguments)
            known = known || argument.name == name;
        if (!known) fail(file, row.line, "unknown placeholder {" + name + "} in " + row.key);
    }
}

// Reads and checks a whole table, stopping at the first fault. The rows keep the file's order, and
// their positions later become the indices in the generated operations.
std::vector<Row> readTable(const std::string& file)
{
    // Binary mode keeps a carriage return visible on platforms that would otherwise drop it, so
    // the check below works the same everywhere.
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, 0, "cannot open");
    std::vector<Row> rows;
    std::set<std::string> seen;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Counted before blank lines and "#" lines are skipped, so that messages give the line an
        // editor shows.
        ++line;
        if (!text.empty() && text.back() == '\r') fail(file, line, "a carriage return ends the line");
        if (text.empty() || text[0] == '#') continue;
        const auto columns = split(text, '\t');
        if (columns.size() != 4)
            fail(file, line, "expected 4 tab-separated columns, found " + std::to_string(columns.size()));
        Row row;
        row.line = line;
        row.key = columns[0];
        if (const auto bracket = row.key.find('['); bracket != std::string::npos) {
            // For "items[one]" the bracket is at 5 and the size is 10, so 10 - 5 - 2 = 3
            // characters are taken: "one". For "x[" the length wraps round to a huge value and
            // substr gives an empty string, which the next check refuses.
            row.plural = row.key.substr(bracket + 1, row.key.size() - bracket - 2);
            row.key = row.key.substr(0, bracket);
            // The closing bracket is looked for in the column, because row.key has just been cut.
            if (columns[0].back() != ']' || (row.plural != "one" && row.plural != "other"))
                fail(file, line, "a plural form is [one] or [other]");
        }
        if (!isIdentifier(row.key)) fail(file, line, "the key is not an identifier");
        // The full column is remembered, suffix included, so "items[one]" and "items[other]" can
        // stand together while a second "items[one]" fails.
        if (!seen.insert(columns[0]).second) fail(file, line, "duplicate key " + columns[0]);
        // A lone "-" means no arguments. "name,count:int" gives a string argument and then an
        // integer one, in the order the operation will take them.
        if (columns[1] != "-") {
            for (const auto& spec : split(columns[1], ',')) {
                Argument argument;
                argument.name = spec;
                if (const auto colon = spec.find(':'); colon != std::string::npos) {
                    argument.name = spec.substr(0, colon);
                    if (spec.substr(colon + 1) != "int")
                        fail(file, line, "an argument type is int or nothing");
                    argument.isInt = true;
                }
                if (!isIdentifier(argument.name)) fail(file, line, "an argument name is not an identifier");
                row.arguments.push_back(argument);
            }
        }
        // Unescaping comes after the split into columns, so an escaped tab becomes part of the
        // text and cannot separate columns.
        row.english = unescape(columns[2], file, line);
        row.french = unescape(columns[3], file, line);
        if (row.english.empty()) fail(file, line, "no English text for " + row.key);
        if (row.french.empty()) fail(file, line, "no French text for " + row.key);
        checkPlaceholders(row, row.english, file);
        checkPlaceholders(row, row.french, file);
        // The generated operation passes this one argument to isPluralOne to choose the form, so
        // it must exist and be an integer.
        if (!row.plural.empty() && (row.arguments.size() != 1 || !row.arguments[0].isInt))
            fail(file, line, "a plural key takes one int argument");
        rows.push_back(row);
    }
    return rows;
}

// Writes a text as a C++ string literal. Newlines, tabs and backslashes are escaped again after
// unescape resolved them, and quotes as well, since they would end the literal. Other bytes, UTF-8
// included, pass through unchanged.
std::string literal(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Keys that are C++ keywords get a trailing underscore as their operation's name.
std::string operationName(const std::string& key)
{
    // A key that is a keyword outside this set would give a declaration that does not compile, so
    // it has to be added here. Only the operation is renamed: "delete" becomes "delete_", while
    // its row keeps the plain key.
    static const std::set<std::string> keywords = {"continue", "delete",   "default", "new",
                                                   "this",     "class",    "private", "public",
                                                   "export",   "register", "return"};
    return keywords.count(key) ? key + "_" : key;
}

// For "name,count:int" this gives "const QString& name, int count", used for both the declaration
// and the definition so that they agree.
std::string parameters(const Row& row)
{
    std::string out;
    for (const auto& argument : row.arguments) {
        if (!out.empty()) out += ", ";
        out += (argument.isInt ? "int " : "const QString& ") + argument.name;
    }
    return out;
}

std::string argumentList(const Row& row)
{
    std::string out = "{";
    for (const auto& argument : row.arguments) {
        // The text starts with its opening brace, so a size above 1 means an entry is already
        // there and a comma is due. For an integer count the entry is {QStringLiteral("count"),
        // QString::number(count)}.
        if (out.size() > 1) out += ", ";
        out += "{QStringLiteral(\"" + argument.name + "\"), " +
               (argument.isInt ? "QString::number(" + argument.name + ")" : argument.name) + "}";
    }
    return out + "}";
}

// Plural keys come in pairs, [one] then [other].
void checkPlurals(const std::vector<Row>& rows, const std::string& file)
{
    // readTable lets through no forms but "one" and "other", so a set of two holds both. The order
    // of the pair is not checked here; writeOperations finds each form by name.
    std::map<std::string, std::set<std::string>> plurals;
    for (const auto& row : rows)
        if (!row.plural.empty()) plurals[row.key].insert(row.plural);
    for (const auto& [key, forms] : plurals)
        if (forms.size() != 2) fail(file, 0, "the plural key " + key + " needs both [one] and [other]");
}

// Writes the rows in the order given. The operations address them by index, so both must be
// produced from the same vector, without sorting or filtering in between.
void writeRows(std::ofstream& cpp, const char* name, const std::vector<Row>& rows)
{
    cpp << "constexpr CatalogueText " << name << "[] = {\n";
    for (const auto& row : rows) {
        std::string arguments;
        for (const auto& argument : row.arguments)
            arguments += (arguments.empty() ? "" : ",") + argument.name;
        // Puts back the suffix that readTable cut off, so the two forms have distinct keys in the
        // generated table.
        const auto key = row.plural.empty() ? row.key : row.key + "[" + row.plural + "]";
        cpp << "    {" << literal(key) << ", " << literal(arguments) << ", " << literal(row.english) << ", "
            << literal(row.french) << "},\n";
    }
    cpp << "};\n";
}

// One operation per key of `rows`, each building its text through `builder` (the table's own).
void writeOperations(std::ofstream& inc, std::ofstream& cpp, const std::vector<Row>& rows,
                     const std::string& builder)
{
    std::set<std::string> written;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        // The second form of a plural stops here, since the first has already produced the
        // operation for both.
        if (!written.insert(row.key).second) continue;
        const auto name = operationName(row.key);
        inc << "QString " << name << "(" << parameters(row) << ") const;\n";
        cpp << "QString AppLocalizations::" << name << "(" << parameters(row) << ") const\n{\n";
        if (!row.plural.empty()) {
            // The search below sets both indices wherever the forms stand. With [one] at row 4 and
            // [other] at row 5, the operation reads "isPluralOne(count) ? 4 : 5".
            std::size_t one = index, other = index;
            for (std::size_t j = 0; j < rows.size(); ++j)
                if (rows[j].key == row.key) (rows[j].plural == "one" ? one : other) = j;
            cpp << "    const auto form = isPluralOne(" << row.arguments[0].name << ") ? " << one << " : "
                << other << ";\n"
                << "    return " << builder << "(form, " << argumentList(row) << ");\n}\n\n";
        } else if (row.arguments.empty()) {
            cpp << "    return " << builder << "(" << index << ", {});\n}\n\n";
        } else {
            cpp << "    return " << builder << "(" << index << ", " << argumentList(row) << ");\n}\n\n";
        }
    }
}

} // namespace

// Returns 2 for a wrong argument count and 1 for a table fault or a failed output stream. The
// order matters: the tables are read and checked first, then the rows are written, then the
// operations that index them.
int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: make_catalogue <messages.tsv> <exception_messages.tsv> <screen_texts.tsv> "
                     "<out.inc> <out.cpp>\n";
        return 2;
    }
    const auto messages = readTable(argv[1]);
    const auto exceptions = readTable(argv[2]);
    const auto screenTexts = readTable(argv[3]);

    // The exception table is left out because the loop below refuses plural forms there
    // altogether.
    checkPlurals(messages, argv[1]);
    checkPlurals(screenTexts, argv[3]);
    for (const auto& row : exceptions)
        if (!row.plural.empty()) fail(argv[2], row.line, "exception messages have no plural forms");
    // Both tables give operations of one class: a key is in one of them only.
    std::set<std::string> messageKeys;
    for (const auto& row : messages)
        messageKeys.insert(row.key);
    for (const auto& row : screenTexts)
        if (messageKeys.count(row.key))
            fail(argv[3], row.line, "duplicate key " + row.key + " (in both tables)");

    // Opened only after every check has passed, so a fault in a table leaves the earlier output
    // files untouched.
    std::ofstream inc(argv[4], std::ios::binary);
    std::ofstream cpp(argv[5], std::ios::binary);
    inc << "// Generated by make_catalogue from app/l10n/messages.tsv and screen_texts.tsv; edit the "
           "tables,\n"
           "// not this file.\n";
    cpp << "// Generated by make_catalogue from app/l10n/messages.tsv, exception_messages.tsv and\n"
           "// screen_texts.tsv; edit the tables, not this file.\n"
           "#include \"app/l10n/app_localizations.h\"\n"
           "#include \"app/l10n/exception_messages.h\"\n\n"
           "namespace lockwren {\n\n"
           "namespace {\n";
    // These three names are repeated in the accessors written below and must change together with
    // them.
    writeRows(cpp, "kCatalogueTexts", messages);
    // Exceptions get rows but no operations, because exceptionMessage finds its row by key at run
    // time.
    writeRows(cpp, "kExceptionTexts", exceptions);
    writeRows(cpp, "kScreenTexts", screenTexts);
    cpp << "} // namespace\n\n"
           "std::span<const CatalogueText> AppLocalizations::texts()\n{\n    return kCatalogueTexts;\n}\n\n"
           "std::span<const CatalogueText> AppLocalizations::screenTexts()\n{\n    return "
           "kScreenTexts;\n}\n\n"
           "std::span<const CatalogueText> exceptionMessageTexts()\n{\n    return kExceptionTexts;\n}\n\n";
    // Indices start at 0 in each table, so each must go with its own builder: build reads texts(),
    // buildScreenText reads screenTexts().
    writeOperations(inc, cpp, messages, "build");
    writeOperations(inc, cpp, screenTexts, "buildScreenText");
    cpp << "} // namespace lockwren\n";
    // A failure that either stream has recorded by now, in opening or writing, makes the build
    // step fail.
    return inc && cpp ? 0 : 1;
}
