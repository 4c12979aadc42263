// Builds a firmware image file for KytFWU from a binary, or checks one.
//
//   kytfwimage --version-word 0x00020002 --version-byte 0x22 firmware.bin image.bin
//   kytfwimage --check image.bin
#include "FirmwareImage.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Returns 2, the exit status for a wrong command line; file and image errors give 1.
int usage()
{
    std::fprintf(stderr, "usage: kytfwimage --version-word WORD --version-byte BYTE BINARY IMAGE\n"
                         "       kytfwimage --check IMAGE\n"
                         "WORD and BYTE are what the chip reports as its firmware version (decimal or 0x hex).\n");
    return 2;
}

std::optional<unsigned long> number(const char *text, unsigned long max)
{
    char *end = nullptr;
    // strtoul sets errno only on failure, so an older value has to be cleared first.
    errno = 0;
    // Base 0 takes the base from the prefix: 0x22 is 34, and a leading zero means octal, so 010 is
    // 8.
    const unsigned long value = std::strtoul(text, &end, 0);
    // Refuses overflow, text without digits, trailing characters and values above max. The minus
    // sign needs its own test because strtoul accepts it and wraps the value round.
    if (errno || end == text || *end || text[0] == '-' || value > max)
        return std::nullopt;
    return value;
}

// An empty file gives an empty vector, not nullopt, which is kept for files that cannot be opened
// or read.
std::optional<std::vector<uint8_t>> readAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

int check(const char *path)
{
    const auto file = readAll(path);
    if (!file) {
        std::fprintf(stderr, "kytfwimage: cannot read %s\n", path);
        return 1;
    }
    kyt::fwu::ImageHeader header;
    const auto error = kyt::fwu::parseImage(*file, header);
    if (error != kyt::fwu::ImageError::none) {
        std::fprintf(stderr, "kytfwimage: %s: %s\n", path, kyt::fwu::describe(error));
        return 1;
    }
    std::printf("%s: version word 0x%08X, version byte 0x%02X, body %u bytes, CRC-32 0x%08X\n", path,
                header.versionWord, header.versionByte, header.bodyLength, header.bodyCrc);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // With any other argument count, --check reaches the loop below and ends in the usage text.
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return check(argv[2]);

    std::optional<unsigned long> word;
    std::optional<unsigned long> byte;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value; it fails this test and falls through to usage.
        // When an option is repeated, the last value counts.
        if ((arg == "--version-word" || arg == "--version-byte") && i + 1 < argc) {
            auto &slot = arg == "--version-word" ? word : byte;
            slot = number(argv[++i], arg == "--version-word" ? 0xFFFFFFFFul : 0xFFul);
            if (!slot) {
                std::fprintf(stderr, "kytfwimage: %s wants a number, not %s\n", arg.c_str(), argv[i]);
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-') {
            files.push_back(argv[i]);
        } else {
            return usage();
        }
    }
    if (!word || !byte || files.size() != 2)
        return usage();

    const auto body = readAll(files[0]);
    if (!body) {
        std::fprintf(stderr, "kytfwimage: cannot read %s\n", files[0]);
        return 1;
    }
    // Header and body together must fit in 32 bits, so the largest body is 0xFFFFFFFF less the
    // header size.
    if (body->size() > 0xFFFFFFFFu - kyt::fwu::kImageHeaderSize) {
        std::fprintf(stderr, "kytfwimage: %s is too large for an image\n", files[0]);
        return 1;
    }
    const auto image =
        kyt::fwu::buildImage(*body, static_cast<uint32_t>(*word), static_cast<uint8_t>(*byte));
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    // The flush brings out write errors, such as a full disk, that buffering would hide until
    // after the exit status was chosen.
    if (!out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size())) ||
        !out.flush()) {
        std::fprintf(stderr, "kytfwimage: cannot write %s\n", files[1]);
        return 1;
    }
    return 0;
}
