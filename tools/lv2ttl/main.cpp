// Writes the LV2 bundle's Turtle files: runs the framework's own generator inside the plug-in
// library, isolated from the builder's home and display, then repairs what that generator
// gets wrong (unescaped string literals, normalised scale point values).
//
// Usage: juce_lv2_helper LIBRARY [HOME]
//   HOME is the home folder the processor sees while the files are written; by default a fresh
//   empty one, so presets of whoever builds never end up in the bundle.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct Descriptor
{
    const void* unused[7];
    const void* (*extensionData) (const char* uri);
};

struct RecallFeature
{
    int (*doRecall) (const char*);
};

constexpr const char* recallUri = "https://lv2-extensions.juce.com/turtle_recall";

int runGenerator (const std::string& libraryPath)
{
    auto* handle = dlopen (libraryPath.c_str(), RTLD_LAZY);
    if (handle == nullptr)
    {
        std::fprintf (stderr, "%s\n", dlerror());
        return 1;
    }

    using GetDescriptor = const Descriptor* (*) (uint32_t);
    auto getDescriptor = reinterpret_cast<GetDescriptor> (dlsym (handle, "lv2_descriptor"));
    const auto* descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;
    const auto* recall = descriptor != nullptr && descriptor->extensionData != nullptr
                             ? static_cast<const RecallFeature*> (descriptor->extensionData (recallUri))
                             : nullptr;

    if (recall == nullptr || recall->doRecall == nullptr)
    {
        std::fprintf (stderr, "%s has no Turtle generator\n", libraryPath.c_str());
        return 1;
    }

    return recall->doRecall (libraryPath.c_str());
}

std::string escapeLiteral (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string formatNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// The generator writes every string as `predicate "raw text" ;` on a line of its own (a
// name with a line break spans several), without escaping anything.
const std::regex literalStart (R"(^(\s*(?:rdfs:label|lv2:name|lv2:symbol|doap:name|doap:description|doap:revision|foaf:name) ")(.*)$)");
const std::regex literalEnd (R"(^(.*)(" [;.])\s*$)");

// Scale points come out normalised to 0..1 while minimum, maximum and the values hosts
// send are plain, so a host's menu would pick the wrong entry.
const std::regex subjectLine (R"(^plug:\S+\s*$)");
const std::regex minimumLine (R"(^\s*lv2:minimum ([-+0-9.eE]+))");
const std::regex maximumLine (R"(^\s*lv2:maximum ([-+0-9.eE]+))");
const std::regex scaleValueLine (R"(^(\s*rdf:value )([-+0-9.eE]+)( ;\s*)$)");

std::vector<std::string> readLines (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

std::vector<std::string> repairLiterals (const std::vector<std::string>& lines)
{
    std::vector<std::string> out;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch start;
        if (! std::regex_match (lines[i], start, literalStart))
        {
            out.push_back (lines[i]);
            continue;
        }

        auto body = start[2].str();
        size_t last = i;
        std::smatch end;
        while (! std::regex_match (body, end, literalEnd) && last + 1 < lines.size())
            body += "\n" + lines[++last];

        if (! std::regex_match (body, end, literalEnd))
        {
            out.push_back (lines[i]);
            continue;
        }

        out.push_back (start[1].str() + escapeLiteral (end[1].str()) + end[2].str());
        i = last;
    }

    return out;
}

std::vector<std::string> repairScalePoints (std::vector<std::string> lines)
{
    std::optional<double> minimum, maximum;

    for (auto& line : lines)
    {
        std::smatch m;
        if (std::regex_match (line, subjectLine))
        {
            minimum.reset();
            maximum.reset();
        }
        else if (std::regex_search (line, m, minimumLine))
            minimum = std::stod (m[1].str());
        else if (std::regex_search (line, m, maximumLine))
            maximum = std::stod (m[1].str());
        else if (std::regex_match (line, m, scaleValueLine) && minimum && maximum)
        {
            const double normalised = std::stod (m[2].str());
            line = m[1].str() + formatNumber (*minimum + normalised * (*maximum - *minimum)) + m[3].str();
        }
    }

    return lines;
}

bool rewrite (const fs::path& file)
{
    const auto lines = repairScalePoints (repairLiterals (readLines (file)));
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines)
        out << line << '\n';
    return static_cast<bool> (out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: %s LIBRARY [HOME]\n", argv[0]);
        return 2;
    }

    const fs::path library = fs::absolute (argv[1]);
    std::error_code error;

    fs::path home;
    bool ownHome = false;
    if (argc == 3)
        home = argv[2];
    else
    {
        std::string pattern = (fs::temp_directory_path (error) / "wimbfx-ttl-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::perror ("mkdtemp");
            return 1;
        }
        home = pattern;
        ownHome = true;
    }

    setenv ("HOME", home.c_str(), 1);
    unsetenv ("DISPLAY");
    unsetenv ("WAYLAND_DISPLAY");

    int status = runGenerator (library.string());

    if (status == 0)
        for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
            if (const auto file = library.parent_path() / name; fs::exists (file) && ! rewrite (file))
                status = 1;

    if (ownHome)
        fs::remove_all (home, error);

    return status;
}
