// The README's reading guide: each program's section names, on its "Start
// reading:" line, the functions that hold its technique, each linked to its
// file. Every function named there must be defined in the file it links to.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

const std::string root = SUITE_SOURCE_DIR;

std::string file_text(const std::string& path)
{
    std::ifstream in(root + "/" + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when source defines function at file scope: a line that begins with
// its return type and holds "function(", whose parameters close and are
// followed by the body's brace, not a ";".
bool defines(const std::string& source, const std::string& function)
{
    const std::regex head("(^|\n)[A-Za-z_][^\n;(]*\\b" + function + "\\s*\\(");
    for (std::sregex_iterator it(source.begin(), source.end(), head), end; it != end; ++it) {
        size_t at = static_cast<size_t>(it->position() + it->length());
        int depth = 1;
        while (at < source.size() && depth > 0) {
            depth += source[at] == '(' ? 1 : source[at] == ')' ? -1 : 0;
            ++at;
        }
        size_t next = source.find_first_not_of(" \t\n", at);
        if (next != std::string::npos && source[next] == '{')
            return true;
    }
    return false;
}

struct Section {
    std::string program;
    std::string guide;  // the "Start reading:" line, or empty
};

std::vector<Section> sections()
{
    std::vector<Section> out;
    std::istringstream lines(file_text("README.md"));
    const std::regex heading("^### `([a-z_]+)`$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, heading))
            out.push_back({m[1], ""});
        else if (!out.empty() && out.back().guide.empty() && line.starts_with("Start reading:"))
            out.back().guide = line;
    }
    return out;
}

TEST(ReadingGuide, EveryProgramSectionHasOne)
{
    std::vector<std::string> programs;
    for (const auto& s : sections()) {
        programs.push_back(s.program);
        EXPECT_FALSE(s.guide.empty()) << s.program << "'s section has no \"Start reading:\" line";
    }
    // One section for each of the build's programs, in its order.
    EXPECT_EQ(programs, harness::words(SUITE_PROGRAM_NAMES));
}

TEST(ReadingGuide, EachFunctionNamedIsDefinedInTheFileLinked)
{
    const std::regex link("\\[`([A-Za-z_][A-Za-z0-9_]*)`\\]\\(([^)#]+)\\)");
    for (const auto& s : sections()) {
        int links = 0;
        for (std::sregex_iterator it(s.guide.begin(), s.guide.end(), link), end; it != end; ++it, ++links) {
            std::string function = (*it)[1], path = (*it)[2];
            std::string source = file_text(path);
            ASSERT_FALSE(source.empty()) << s.program << ": " << path << " cannot be read";
            EXPECT_TRUE(defines(source, function)) << s.program << ": " << function << " is not defined in " << path;
        }
        EXPECT_GE(links, 2) << s.program << ": " << s.guide;
    }
}

// The check itself, on small sources: a call or a declaration is no definition.
TEST(ReadingGuide, TellsADefinitionFromACallOrADeclaration)
{
    EXPECT_TRUE(defines("int main()\n{\n}\n", "main"));
    EXPECT_TRUE(defines("void on_input(int signum)\n{\n}\n", "on_input"));
    EXPECT_TRUE(defines("bool wait(const sigset_t* m,\n          int n)\n{\n}\n", "wait"));
    EXPECT_FALSE(defines("void on_input(int signum);\n", "on_input"));
    EXPECT_FALSE(defines("int main()\n{\n    on_input(0);\n}\n", "on_input"));
    EXPECT_FALSE(defines("void not_on_input(int signum)\n{\n}\n", "on_input"));
}

}  // namespace
