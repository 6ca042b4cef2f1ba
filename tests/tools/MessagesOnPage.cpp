// Every message text in src/**/*.cpp appears on docs/troubleshooting.md.
//   zov_messages_on_page <source dir> <page>
// A message is a string literal (adjacent literals and PRI* macros joined,
// as the compiler joins them) that holds a word of two letters or more and a
// space or a colon; #include lines and static_assert texts are skipped.
// Printf conversions (%s, %d, %u, 0x%" PRIxPTR, ...) and the page's
// placeholders (<name>, 0x<hex>) both become one mark, runs of marks one
// mark, and a mark at either end of a message is dropped: what is left must
// appear in the page's text as it is.  Exits 1 naming each missing text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kMark = '\x01';

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CollapseMarks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != kMark || out.empty() || out.back() != kMark) out += c;
    while (!out.empty() && out.front() == kMark) out.erase(0, 1);
    while (!out.empty() && out.back() == kMark) out.pop_back();
    return out;
}

struct Literal {
    std::string text;
    int line;
};

// The string literals of a C++ file, comments and character literals
// skipped; literals separated only by blanks or a PRI* macro are one.
std::vector<Literal> Literals(const std::string& code) {
    std::vector<Literal> found;
    bool joinable = false;  // the last token was a literal (or a PRI macro after one)
    int line = 1;
    std::size_t i = 0;
    auto lineOf = [&](std::size_t at) {
        std::size_t begin = code.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        return code.substr(begin, code.find('\n', at) - begin);
    };
    while (i < code.size()) {
        char c = code[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (code.compare(i, 2, "/*") == 0) {
            std::size_t end = code.find("*/", i + 2);
            end = end == std::string::npos ? code.size() : end + 2;
            for (std::size_t k = i; k < end; ++k) line += code[k] == '\n';
            i = end;
            continue;
        }
        if (c == '\'') {
            for (++i; i < code.size() && code[i] != '\''; ++i)
                if (code[i] == '\\') ++i;
            ++i;
            joinable = false;
            continue;
        }
        if (c == '"') {
            std::string text;
            for (++i; i < code.size() && code[i] != '"'; ++i) {
                if (code[i] == '\\' && i + 1 < code.size()) {
                    ++i;
                    text += code[i] == 'n' ? '\n' : code[i] == 't' ? '\t' : code[i];
                } else {
                    text += code[i];
                }
            }
            ++i;
            std::string where = lineOf(i - 1);
            bool skipped = where.find("#include") != std::string::npos ||
                           where.find("static_assert") != std::string::npos;
            if (joinable && !found.empty()) {
                found.back().text += text;
            } else if (!skipped) {
                found.push_back({text, line});
            }
            joinable = !skipped;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_'))
                ++end;
            std::string word = code.substr(i, end - i);
            if (joinable && word.compare(0, 3, "PRI") == 0 && !found.empty()) {
                found.back().text += "x";  // the conversion's letter; the mark replaces it whole
            } else {
                joinable = false;
            }
            i = end;
            continue;
        }
        joinable = false;
        ++i;
    }
    return found;
}

bool IsMessage(const std::string& text) {
    static const std::regex word("[A-Za-z]{2,}");
    return (text.find(' ') != std::string::npos || text.find(':') != std::string::npos) &&
           std::regex_search(text, word);
}

std::string NormaliseCode(const std::string& text) {
    static const std::regex conversion("%[-+ #0-9.*]*(hh|h|ll|l|z|j|t)?[diouxXeEfgGcsp]");
    return CollapseMarks(std::regex_replace(text, conversion, std::string(1, kMark)));
}

std::string NormalisePage(const std::string& text) {
    static const std::regex placeholder("<[^<>`\n]+>");
    return std::regex_replace(text, placeholder, std::string(1, kMark));
}

std::string Readable(std::string text) {
    for (char& c : text)
        if (c == kMark) c = '@';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source dir> <page>\n", argv[0]);
        return 2;
    }
    fs::path sources(argv[1]);
    std::string page = ReadFile(argv[2]);
    if (page.empty()) {
        std::fprintf(stderr, "%s is empty or missing\n", argv[2]);
        return 1;
    }
    page = CollapseMarks(NormalisePage(page));

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(sources))
        if (entry.is_regular_file() && entry.path().extension() == ".cpp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    int checked = 0;
    std::set<std::string> missing;
    for (const fs::path& file : files) {
        for (const Literal& literal : Literals(ReadFile(file))) {
            if (!IsMessage(literal.text)) continue;
            std::string text = NormaliseCode(literal.text);
            ++checked;
            if (page.find(text) != std::string::npos) continue;
            std::ostringstream line;
            line << fs::relative(file, sources).generic_string() << ":" << literal.line << ": \""
                 << Readable(text) << "\"";
            missing.insert(line.str());
        }
    }
    if (checked == 0) {
        std::fprintf(stderr, "no message found under %s\n", argv[1]);
        return 1;
    }
    for (const std::string& line : missing)
        std::fprintf(stderr, "not on %s (@ stands for a placeholder): %s\n", argv[2], line.c_str());
    std::printf("%d message texts checked, %zu missing\n", checked, missing.size());
    return missing.empty() ? 0 : 1;
}
