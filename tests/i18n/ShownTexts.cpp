/*
 * Finds the string literals in C++ source that an operator could see on screen. ReadLiterals walks
 * a file once with a small lexer that skips comments, character literals and preprocessor lines,
 * joins adjacent literals, and keeps a stack of open parentheses so that each literal knows the
 * innermost named call it is passed to. IsShownText then filters by that call and by the shape of
 * the text. CollectShownTexts applies both to the screens and, with a narrower filter, to chosen
 * core folders and files, and keeps the first place where each text occurs.
 */
#include "ShownTexts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace quorvel::test {

namespace {

// Letters, digits and underscores; a quote right after one of them is read as a digit separator.
bool isIdent(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Calls that only wrap a literal into another string type: the call that counts is outside.
const std::set<std::string> kWrappers = {
    "QStringLiteral", "QString", "fromUtf8", "fromStdString", "QLatin1String", "string",
    "QByteArray",     "u8",      "tr",       "fromLatin1",    "QStringList",   "string_view"};

// Calls whose literals are never shown as they are.
const std::set<std::string> kNotShownCalls = {
    // names, properties and look
    "setObjectName", "setProperty", "property", "findChild", "findChildren", "setStyleSheet",
    "inherits", "QFont", "setFamily", "setFamilies", "setFontFamily", "QKeySequence", "setShortcut",
    "startsWith", "endsWith", "setDisplayFormat", "toString", "fromString", "QDate", "QTime",
    "QDateTime", "setApplicationName", "setOrganizationName", "QIcon", "QPixmap", "load", "save",
    "QColor", "setNamedColor", "invokeMethod", "setInputMask", "QRegularExpression", "setFormat",
    // files, programs and the database
    "prepare", "scalar", "exec", "execScript", "SqlError", "getenv", "qgetenv",
    "qEnvironmentVariable", "qEnvironmentVariableIsSet", "filePath", "mkpath", "QDir", "QFile",
    "QLockFile", "QLocalServer", "QLocalSocket", "open", "ReadString", "WriteString", "ReadInteger",
    "WriteInteger", "ReadBool", "WriteBool", "ReadFloat", "WriteFloat", "ReadSection",
    "EraseSection", "DeleteKey", "SectionExists", "ValueExists",
    // the journal, the run files and standard output
    "LogEvent", "LogState", "LogAlarm", "LogLine", "snprintf", "printf", "fprintf", "fputs", "puts",
    "qDebug", "qInfo", "qWarning", "qCritical", "Log", "info", "warning", "error", "journal",
    "diagnostic", "Diagnostic", "QueuePrinterLine", "runtime_error", "logic_error",
    "invalid_argument", "LogDiagnostic"};

// Literals of the screens that are not texts: font families, colour names, the keyboard's
// rows of letters (keys are never looked up), the sound file's header, the service manager's
// message, and the names of properties and signals.
const std::set<std::string> kNotShownTexts = {"Liberation Sans",
                                              "Fusion",
                                              "*.MDB",
                                              "/media",
                                              "/run/media",
                                              "/mnt",
                                              "Liberation Serif",
                                              "Liberation Mono",
                                              "Times New Roman",
                                              "Book Antiqua",
                                              "Courier New",
                                              "black",
                                              "white",
                                              "red",
                                              "lime",
                                              "fuchsia",
                                              "QWERTYUIOP",
                                              "ASDFGHJKL",
                                              "ZXCVBNM",
                                              "RIFF",
                                              "WAVEfmt ",
                                              "data",
                                              "READY=1",
                                              "raise\n",
                                              "tab",
                                              "text",
                                              "title",
                                              "<br>",
                                              "OSTRELWIN.EXE",
                                              "cancelled"};

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': { // \uXXXX as UTF-8
            const unsigned cp = static_cast<unsigned>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
            break;
        }
        case 'x': { // \xHH (UTF-8 bytes written out)
            size_t n = 0;
            // n is the number of hex digits stoi actually read, one or two, so i skips just those.
            const int v = std::stoi(s.substr(i + 1, 2), &n, 16);
            i += n;
            out += static_cast<char>(v);
            break;
        }
        default:
            out += c;
        }
    }
    return out;
}

// True at the first two letters in a row; a digit or a sign resets the run, so "%1", "A1" and "5
// s" have no letters.
bool hasLetters(const std::string& s) {
    int run = 0;
    for (char c : s) {
        run = std::isalpha(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run >= 2)
            return true;
    }
    return false;
}

} // namespace

// lastIdent holds the last identifier, and identJustBefore says that only blanks lie between it
// and the current character, so a '(' can take that identifier as the call's name; stack keeps one
// entry per open parenthesis or brace.
std::vector<Literal> ReadLiterals(const std::string& src) {
    std::vector<Literal> out;
    std::vector<std::string> stack; // call names of the open parentheses, "{" for braces
    std::string lastIdent;
    bool identJustBefore = false;
    int line = 1;
    size_t i = 0;
    const size_t n = src.size();

    // Skips blanks and comments from `i`, counting lines.
    const auto skipSpace = [&](size_t& j) {
        for (;;) {
            if (j < n && std::isspace(static_cast<unsigned char>(src[j]))) {
                if (src[j] == '\n')
                    ++line;
                ++j;
            } else if (j + 1 < n && src[j] == '/' && src[j + 1] == '/') {
                while (j < n && src[j] != '\n')
                    ++j;
            } else if (j + 1 < n && src[j] == '/' && src[j + 1] == '*') {
                j += 2;
                while (j + 1 < n && !(src[j] == '*' && src[j + 1] == '/')) {
                    if (src[j] == '\n')
                        ++line;
                    ++j;
                }
                j += 2;
            } else {
                return;
            }
        }
    };
    // Reads the string literal at `j` (at its opening quote); returns its raw contents.
    const auto readString = [&](size_t& j, bool raw) {
        std::string body;
        if (raw) {
            // The delimiter is what lies between the quote and the first '(': for R"src( it is
            // src, so the body ends at the first )src" and j moves past it. The body is kept as
            // written, and its newlines are added to line.
            const size_t open = src.find('(', j);
            const std::string delim = ")" + src.substr(j + 1, open - j - 1) + "\"";
            const size_t close = src.find(delim, open);
            body = src.substr(open + 1, close - open - 1);
            line += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
            j = close + delim.size();
            return body;
        }
        // Backslash pairs are copied whole, so an escaped quote does not end the literal; unescape
        // resolves them later. j ends just past the closing quote.
        ++j;
        while (j < n && src[j] != '"') {
            if (src[j] == '\\' && j + 1 < n) {
                body += src[j];
                ++j;
            }
            body += src[j];
            ++j;
        }
        ++j;
        return body;
    };

    // True at the start and after each newline this loop reads itself, so a '#' as the first
    // non-blank character there opens a preprocessor line.
    bool lineStart = true;
    while (i < n) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (lineStart && c == '#') { // preprocessor line (with continuations)
            // Stops on the first newline without a backslash before it and leaves that newline to
            // the outer loop, which counts it and sets lineStart; escaped newlines are counted
            // here. Literals on such a line, such as an #include path, are not reported.
            while (i < n && !(src[i] == '\n' && src[i - 1] != '\\')) {
                if (src[i] == '\n')
                    ++line;
                ++i;
            }
            continue;
        }
        lineStart = false;
        // skipSpace also consumes the blanks after the comment, so quotes inside a comment are
        // never read as literals.
        if (c == '/' && i + 1 < n && (src[i + 1] == '/' || src[i + 1] == '*')) {
            skipSpace(i);
            continue;
        }
        if (c == '\'') {
            // After an identifier character the quote is a separator, as in 1'000. Otherwise a
            // character literal is skipped along with its escapes, so a quote written as '"'
            // starts no string.
            if (i > 0 && isIdent(src[i - 1])) { // digit separator
                ++i;
                continue;
            }
            ++i;
            while (i < n && src[i] != '\'') {
                if (src[i] == '\\')
                    ++i;
                ++i;
            }
            ++i;
            identJustBefore = false;
            continue;
        }
        if (isIdent(c)) {
            const size_t start = i;
            while (i < n && isIdent(src[i]))
                ++i;
            const std::string word = src.substr(start, i - start);
            // R, u8R or LR right before a quote opens a raw literal, which is stored at once with
            // the line of its prefix.
            if (i < n && src[i] == '"' && (word == "R" || word == "u8R" || word == "LR")) {
                // raw literal: handled below with its prefix
                Literal lit;
                lit.line = line;
                lit.text = readString(i, true);
                out.push_back(lit);
                identJustBefore = false;
                continue;
            }
            // Prefixes of ordinary literals leave lastIdent and identJustBefore as they were; the
            // literal itself is read on the next turn.
            if (i < n && src[i] == '"' &&
                (word == "u8" || word == "L" || word == "u" || word == "U"))
                continue; // prefix of the literal that follows
            lastIdent = word;
            identJustBefore = true;
            continue;
        }
        if (c == '"') {
            Literal lit;
            lit.line = line;
            lit.text = unescape(readString(i, false));
            // Adjacent literals are one text.
            for (;;) {
                size_t j = i;
                const int savedLine = line;
                skipSpace(j);
                if (j < n && src[j] == '"') {
                    i = j;
                    lit.text += unescape(readString(i, false));
                } else {
                    line = savedLine;
                    break;
                }
            }
            // The call is the innermost entry that is neither a brace nor a wrapper: setText for
            // setText(QString("%1 psi")), and addItems for addItems({"PSI"}). A parenthesis with
            // no name before it stops the search with an empty call, and so does an empty stack.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if (*it == "{" || kWrappers.count(*it))
                    continue;
                lit.call = *it;
                break;
            }
            out.push_back(lit);
            identJustBefore = false;
            continue;
        }
        // A '(' records the identifier just before it, or "" when an operator or another sign came
        // between. A ')' or '}' pops the top entry without matching it, and a closer on an empty
        // stack is ignored.
        if (c == '(') {
            stack.push_back(identJustBefore ? lastIdent : std::string());
        } else if (c == '{') {
            stack.push_back("{");
        } else if ((c == ')' || c == '}') && !stack.empty()) {
            stack.pop_back();
        }
        // Any other sign cuts the identifier off from a following '(', except the colons of a
        // qualified name such as TF_CommonDialog::Error.
        if (!(c == ':' && i + 1 < n && src[i + 1] == ':') &&
            !(c == ':' && i > 0 && src[i - 1] == ':'))
            identJustBefore = false;
        ++i;
    }
    return out;
}

// The first test that matches rejects the literal, and whatever survives them all counts as shown.
// Past the first test, t holds at least two letters, so t[0] below is in range.
bool IsShownText(const Literal& literal) {
    const std::string& t = literal.text;
    if (!hasLetters(t) || kNotShownCalls.count(literal.call) || kNotShownTexts.count(t))
        return false;
    if (t.rfind("background:", 0) == 0 || t.find("color:") != std::string::npos)
        return false; // a style sheet
    // A value pattern (%1, %02d) is filled in before it is shown, so the pattern itself is never
    // looked up, unless it is translated as it stands. A "%" of its own is the unit.
    bool pattern = false;
    // A '%' followed by a letter, digit or '.' marks a pattern (%1, %02d, %.1f); one followed by a
    // blank or at the end does not. So "%1 psi" under setText is dropped, while "%1 of %2" under
    // inLanguage is kept.
    for (size_t k = t.find('%'); k != std::string::npos && k + 1 < t.size(); k = t.find('%', k + 1))
        pattern = pattern || std::isalnum(static_cast<unsigned char>(t[k + 1])) || t[k + 1] == '.';
    if (pattern && literal.call != "fromEnglish" && literal.call != "inLanguage")
        return false;
    // These words are matched case-sensitively and with their spaces, so "Select all" and
    // "SELECTED" still pass.
    static const char* const kSqlWords[] = {"SELECT ", "INSERT ", "UPDATE ", "DELETE ",
                                            "CREATE ", "ALTER ",  " FROM ",  " WHERE "};
    for (const char* w : kSqlWords)
        if (t.find(w) != std::string::npos)
            return false;
    if (t.find('{') != std::string::npos && t.find('}') != std::string::npos)
        return false; // a style sheet
    // Shortcuts, command-line options and bare extensions such as ".mdb" are rejected; a leading
    // dot with a blank later in the text is still treated as a sentence.
    if (t.rfind("Ctrl+", 0) == 0 || t.rfind("--", 0) == 0 ||
        (t[0] == '.' && t.find(' ') == std::string::npos))
        return false;
    // A single word of letters, digits and underscores that is an identifier rather than a word:
    // an underscore, or a capital after a small letter (object names, keys, columns).
    if (t.find(' ') == std::string::npos && t.find('\n') == std::string::npos) {
        // Example: "btn_LogOut" is dropped for its underscore and "LogOut" for the capital after a
        // small letter, while "PSI" and "Login" stay.
        bool ident = true, camel = false, underscore = false;
        for (size_t k = 0; k < t.size(); ++k) {
            const unsigned char ch = static_cast<unsigned char>(t[k]);
            if (!(std::isalnum(ch) || ch == '_'))
                ident = false;
            underscore = underscore || ch == '_';
            if (k > 0 && std::isupper(ch) && std::islower(static_cast<unsigned char>(t[k - 1])))
                camel = true;
        }
        if (ident && (underscore || camel))
            return false;
        // file names
        const size_t dot = t.rfind('.');
        // The last dot may neither open nor close the text, so "Report.pdf" is dropped.
        if (dot != std::string::npos && dot + 1 < t.size() && dot > 0) {
            const std::string ext = t.substr(dot + 1);
            if (ext == "txt" || ext == "ini" || ext == "mdb" || ext == "pdf" || ext == "png" ||
                ext == "restore" || ext == "error" || ext == "wav")
                return false;
        }
    }
    return true;
}

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The core hands these calls the texts that the console's dialogs and run screen show.
const std::set<std::string> kCoreShowingCalls = {
    "ShowError",          "ShowInfo",          "ShowConfirm",     "ShowConfirmWithDetail",
    "setCaption",         "setSegmentCaption", "AskForCheckList", "CheckPressure",
    "OrvikPressureDials", "showError",         "Message",         "UserMessage",
    "PowerReturn",        "RecordWord",        "Refused"};

// Files of the core that hold texts for the screens and nothing else but SQL and names.
const char* const kCoreTextFiles[] = {
    "control/NoticeTexts.cpp",      "control/NoticeTexts.h",    "control/ControllerTuning.h",
    "control/MeasureFlowTable.h",   "control/RunRestore.h",     "control/RunPresenter.cpp",
    "app/ChannelCalibration.h",     "app/ConfigurationModel.h", "app/CycleNumber.h",
    "app/VentilationMeasurement.h", "people/PatientArchive.h"};

} // namespace

// Screens come first in sorted path order, then the core folders' files, then the listed files.
// emplace never replaces a key, so each text keeps its first place in that order, and the sorting
// makes that place the same whatever order the directory listing gives.
std::map<std::string, std::string> CollectShownTexts(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> texts;
    // keep is a plain function pointer; the filters convert to it because they capture nothing,
    // and kCoreShowingCalls is reached at namespace scope. A literal must pass both keep and
    // IsShownText.
    const auto add = [&](const fs::path& file, bool (*keep)(const Literal&)) {
        const std::string rel = fs::relative(file, root).generic_string();
        for (const Literal& lit : ReadLiterals(readFile(file)))
            if (keep(lit) && IsShownText(lit))
                texts.emplace(lit.text, rel + ":" + std::to_string(lit.line));
    };
    std::vector<fs::path> screens;
    // generic_string gives forward slashes, so the prefix tests hold whatever the native separator
    // is. Entries under ui/tour/ are skipped one by one, because the walk still descends there.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(root) / "ui")) {
        const std::string rel = fs::relative(e.path(), root).generic_string();
        // The tour and the program's start (command line, journal) show no texts of their own.
        if (rel.rfind("ui/tour/", 0) == 0 || rel == "ui/main.cpp")
            continue;
        if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
            screens.push_back(e.path());
    }
    std::sort(screens.begin(), screens.end());
    for (const auto& f : screens)
        add(f, [](const Literal&) { return true; });

    std::vector<fs::path> core;
    // Core folders are read one level deep, and only literals passed to the showing calls are
    // kept.
    for (const char* folder : {"app", "control", "people", "profiles", "records"})
        for (const auto& e : fs::directory_iterator(fs::path(root) / folder))
            if (e.path().extension() == ".cpp" || e.path().extension() == ".h")
                core.push_back(e.path());
    std::sort(core.begin(), core.end());
    for (const auto& f : core)
        add(f, [](const Literal& lit) { return kCoreShowingCalls.count(lit.call) > 0; });
    // Listed files are read whole. Those that lie in the folders above were already read with the
    // filter, and the places found there stay.
    for (const char* f : kCoreTextFiles)
        add(fs::path(root) / f, [](const Literal&) { return true; });
    return texts;
}

} // namespace quorvel::test
