// Writes the generated pixel font to the file named on the command line.
#include "WimbPixelFont.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: fontgen <output.ttf>\n", stderr);
        return 2;
    }

    const auto font = WimbPixelFont::build();
    auto* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
        return 1;

    const bool written = std::fwrite (font.data(), 1, font.size(), out) == font.size();
    return std::fclose (out) == 0 && written ? 0 : 1;
}
