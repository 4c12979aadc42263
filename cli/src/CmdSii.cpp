// sii_read and sii_write: a slave's whole SII EEPROM image, one word per
// request, with the header checksum checked (and fixed on request);
// sii_decode: the same decoding for an image file.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "Progress.h"

#include "kyt/desc/SiiImage.hpp"
#include "kyt/services/Sii.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

#include <fstream>
#include <memory>

namespace kyt::cli {

namespace {

namespace svc = kyt::services;

// Shared by sii_read and sii_write, each of which sets only its part: strOutput and bDecode belong
// to reading, strFile, bFixChecksum and bNoVerify to writing.
struct SiiOpts {
    int nSlave = 0;
    std::string strFile, strOutput;
    bool bDecode = false, bFixChecksum = false, bNoVerify = false;
};

// A bar per step of a transfer, drawn while that step runs.
struct StepBars {
    std::unique_ptr<Progress> bar;
    svc::TransferStep step{};
    svc::TransferHooks hooks()
    {
        return {[this](svc::TransferStep s, std::size_t nDone, std::size_t nTotal) {
                    if (!bar || s != step) {
                        bar.reset();
                        bar = std::make_unique<Progress>(s == svc::TransferStep::Verify  ? "SII verify"
                                                         : s == svc::TransferStep::Write ? "SII write"
                                                                                         : "SII read",
                                                         nTotal);
                        step = s;
                    }
                    bar->update(nDone);
                },
                {}};
    }
};

std::vector<uint8_t> readSiiImage(uint8_t u8Slave)
{
    StepBars bars;
    svc::SiiReadResult r = svc::readSii(u8Slave, bars.hooks());
    if (r.end != svc::TransferEnd::Done)
        throw Failure(format("reading EEPROM word 0x%04zX of slave %u failed (%d)", r.failedWord, u8Slave, r.nResult));
    return std::move(r.image);
}

QJsonObject checksumJson(std::span<const uint8_t> image)
{
    // "ok" is always present, while "stored" and "computed" are left out when the image can't
    // supply them.
    QJsonObject o{{"ok", sii::ChecksumOk(image)}};
    if (const auto stored = sii::StoredChecksum(image))
        o["stored"] = *stored;
    if (const auto computed = sii::HeaderChecksum(image))
        o["computed"] = *computed;
    return o;
}

std::string checksumText(std::span<const uint8_t> image)
{
    const auto stored = sii::StoredChecksum(image);
    const auto computed = sii::HeaderChecksum(image);
    // Both values are optional and must be present before they are dereferenced below.
    if (!stored || !computed)
        return "no header checksum (the image is shorter than 8 words)";
    if (*stored == *computed)
        return format("header checksum 0x%02X ok", *stored);
    return format("header checksum wrong: stored 0x%02X, computed 0x%02X", *stored, *computed);
}

QJsonObject decodedJson(const sii::Info &info)
{
    QJsonArray categories;
    for (const sii::Category &c : info.categories)
        categories.append(QJsonObject{{"type", c.u16Type},
                                      {"name", sii::CategoryName(c.u16Type)},
                                      {"word_offset", static_cast<int>(c.wordOffset)},
                                      {"word_length", c.u16WordLength},
                                      {"truncated", c.bTruncated}});
    // The strings are taken as Latin-1, whereas the notes and the description are converted as
    // UTF-8.
    QJsonArray strings;
    for (const std::string &s : info.strings)
        strings.append(QString::fromLatin1(s));
    QJsonArray notes;
    for (const std::string &n : info.notes)
        notes.append(QString::fromStdString(n));
    // QJsonValue has no constructor for unsigned 32-bit integers. A double holds each of them
    // exactly, while a cast to int would turn values above 0x7FFFFFFF negative.
    return QJsonObject{{"vendor_id", static_cast<double>(info.identity.u32VendorId)},
                       {"product_code", static_cast<double>(info.identity.u32ProductCode)},
                       {"revision", static_cast<double>(info.identity.u32Revision)},
                       {"serial", static_cast<double>(info.identity.u32Serial)},
                       {"mailbox_protocols", info.mailbox.u16Protocols},
                       {"categories", categories},
                       {"strings", strings},
                       {"notes", notes},
                       {"text", QString::fromStdString(sii::Describe(info))}};
}

void hexDump(const std::vector<uint8_t> &image)
{
    std::string text;
    // The last row may be short: 20 bytes give a row of 16 at 0000 and one of 4 at 0010.
    for (std::size_t i = 0; i < image.size(); i += 16)
        text += format("%04zx: %s\n", i, hexBytes(image.data() + i, std::min<std::size_t>(16, image.size() - i), ' ').c_str());
    Console::print(text);
}

int runSiiRead(const Context &ctx, const SiiOpts &o)
{
    NetworkSession net(ctx, o.nSlave);
    const std::vector<uint8_t> image = readSiiImage(static_cast<uint8_t>(o.nSlave));
    // The file is written before the checksum is judged, so an image with a bad header is still
    // saved.
    if (!o.strOutput.empty()) {
        std::ofstream out(o.strOutput, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
        // Flushing forces buffered data out while an error can still be reported. A failed open
        // ends here too, since the stream then stays in its failed state.
        if (!out.flush())
            throw Failure(format("cannot write %s", o.strOutput.c_str()));
    }
    const bool bEnd = sii::EndMarkerWord(image).has_value();
    // Only a warning: the command still prints its result and returns 0.
    if (!sii::ChecksumOk(image))
        Console::warn(format("slave %d: %s", o.nSlave, checksumText(image).c_str()));
    if (ctx.bJson) {
        QJsonObject doc{{"slave", o.nSlave},
                        {"words", static_cast<int>(image.size() / 2)},
                        {"end_marker", bEnd},
                        {"checksum", checksumJson(image)}};
        // JSON holds either the image itself or the name of the file it went to, never both.
        if (o.strOutput.empty())
            doc["image"] = QString::fromStdString(hexBytes(image.data(), image.size()));
        else
            doc["file"] = QString::fromStdString(o.strOutput);
        if (o.bDecode)
            doc["decoded"] = decodedJson(sii::Decode(image));
        Console::printJson(QJsonDocument(doc));
        return 0;
    }
    Console::print(format("slave %d: %zu words%s, %s\n", o.nSlave, image.size() / 2,
                          bEnd ? "" : " (no end marker)", checksumText(image).c_str()));
    // Decoded text takes the place of the hex dump. With an output file and no --decode, only the
    // summary line above is printed.
    if (o.bDecode)
        Console::print(sii::Describe(sii::Decode(image)));
    else if (o.strOutput.empty())
        hexDump(image);
    return 0;
}

// Returns a non-empty image of even size, or throws. The default limit applies to sii_write;
// sii_decode passes a larger one.
std::vector<uint8_t> readImageFile(const std::string &path, std::size_t maxBytes = sii::kEditorBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(format("cannot open %s", path.c_str()));
    std::vector<uint8_t> data;
    // One byte more than allowed is requested, so that a file that is too long shows up as
    // maxBytes + 1 bytes without being read whole.
    data.resize(maxBytes + 1);
    in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
    // Only bad() is tested, because a file shorter than the buffer normally ends with eofbit and
    // failbit set.
    if (in.bad())
        throw Failure(format("cannot read %s", path.c_str()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.empty() || data.size() > maxBytes)
        throw Failure(format("%s: an SII image has 1 to %zu bytes, this file %s", path.c_str(), maxBytes,
                             data.empty() ? "none" : "more"));
    // Comes after the length check, which concerns the file's own bytes. A 5-byte file becomes 3
    // words; without the padding, size() / 2 would drop the last byte.
    if (data.size() % 2)
        data.push_back(0xFF); // an erased EEPROM's byte completes the last word
    return data;
}

// Word addresses of an EEPROM request are 16 bits: no image is larger.
constexpr std::size_t kLargestImageBytes = 2 * 0x10000;

// A wrong checksum is only a warning here, so a damaged image can still be inspected.
int runSiiDecode(const Context &ctx, const std::string &path)
{
    const std::vector<uint8_t> image = readImageFile(path, kLargestImageBytes);
    const bool bEnd = sii::EndMarkerWord(image).has_value();
    const sii::Info info = sii::Decode(image);
    if (!sii::ChecksumOk(image))
        Console::warn(format("%s: %s", path.c_str(), checksumText(image).c_str()));
    if (ctx.bJson) {
        Console::printJson(QJsonDocument(QJsonObject{{"file", QString::fromStdString(path)},
                                                     {"words", static_cast<int>(image.size() / 2)},
                                                     {"end_marker", bEnd},
                                                     {"checksum", checksumJson(image)},
                                                     {"decoded", decodedJson(info)}}));
        return 0;
    }
    Console::print(format("%s: %zu words%s, %s\n", printable(path).c_str(), image.size() / 2,
                          bEnd ? "" : " (no end marker)", checksumText(image).c_str()));
    Console::print(sii::Describe(info));
    return 0;
}

int runSiiWrite(const Context &ctx, const SiiOpts &o)
{
    std::vector<uint8_t> image = readImageFile(o.strFile);
    bool bFixed = false;
    if (!sii::ChecksumOk(image)) {
        if (!o.bFixChecksum)
            throw Failure(format("%s: %s; the slave would reject its configuration area (--fix-checksum writes "
                                 "the right one)",
                                 o.strFile.c_str(), checksumText(image).c_str()));
        bFixed = sii::FixChecksum(image);
        if (!bFixed)
            throw Failure(format("%s: too short to hold a header checksum", o.strFile.c_str()));
        Console::warn(format("header checksum fixed to 0x%02X", *sii::HeaderChecksum(image)));
    }
    const auto end = sii::EndMarkerWord(image);
    const std::size_t nWords = end ? *end + 1 : image.size() / 2;

    NetworkSession net(ctx, o.nSlave);
    StepBars bars;
    const svc::SiiWriteResult r = svc::writeSii(static_cast<uint8_t>(o.nSlave), std::span(image).first(2 * nWords),
                                                !o.bNoVerify, bars.hooks());
    bars.bar.reset();
    if (r.end != svc::TransferEnd::Done && r.failedStep == svc::TransferStep::Write)
        throw Failure(format("writing EEPROM word 0x%04zX of slave %d failed (%d); words 0..0x%04zX are "
                             "written",
                             r.failedWord, o.nSlave, r.nResult, r.failedWord ? r.failedWord - 1 : 0));
    if (r.end != svc::TransferEnd::Done && r.nResult <= 0)
        throw Failure(format("reading EEPROM word 0x%04zX of slave %d failed (%d)", r.failedWord, o.nSlave,
                             r.nResult));
    if (r.end != svc::TransferEnd::Done)
        throw Failure(format("EEPROM word 0x%04zX of slave %d reads 0x%04X after writing 0x%04X", r.failedWord,
                             o.nSlave, r.u16Read, r.u16Written));
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"slave", o.nSlave},
                                                     {"words", static_cast<int>(nWords)},
                                                     {"checksum_fixed", bFixed},
                                                     {"verified", !o.bNoVerify}}));
    else
        Console::print(format("slave %d: %zu words written%s\n", o.nSlave, nWords,
                              o.bNoVerify ? "" : " and read back"));
    return 0;
}

} // namespace

// Each subcommand owns its options through a shared_ptr captured by value, because CLI11 writes
// into them during parsing and the stored command reads them after this function has returned.
void addSiiCommands(CLI::App &app, Context &ctx, Runner &run)
{
    auto rd = std::make_shared<SiiOpts>();
    auto *siiRead = app.add_subcommand("sii_read", "Read a slave's SII EEPROM image and check its header checksum");
    siiRead->add_option("-p,--position", rd->nSlave, "The slave")->required()->check(CLI::Range(0, 254));
    siiRead->add_option("-o,--output", rd->strOutput, "Write the image to this file");
    siiRead->add_flag("--decode", rd->bDecode, "Print identity, mailbox and categories");
    siiRead->callback([&ctx, &run, rd] { run = [&ctx, rd] { return runSiiRead(ctx, *rd); }; });

    auto decodePath = std::make_shared<std::string>();
    auto *siiDecode = app.add_subcommand("sii_decode", "Decode an SII image file (identity, mailbox, categories) and "
                                                       "check its header checksum; needs no device");
    siiDecode->add_option("FILE", *decodePath, "The image file, as sii_read -o or a configuration tool writes it")
        ->required();
    siiDecode->callback([&ctx, &run, decodePath] { run = [&ctx, decodePath] { return runSiiDecode(ctx, *decodePath); }; });

    auto wr = std::make_shared<SiiOpts>();
    auto *siiWrite = app.add_subcommand("sii_write", "Write an SII image file into a slave's EEPROM (up to its end "
                                                     "marker) and read it back");
    siiWrite->add_option("-p,--position", wr->nSlave, "The slave")->required()->check(CLI::Range(0, 254));
    siiWrite->add_option("FILE", wr->strFile, "The image file (1 to 4096 bytes)")->required();
    siiWrite->add_flag("--fix-checksum", wr->bFixChecksum, "Write the right header checksum if the file's is wrong");
    siiWrite->add_flag("--no-verify", wr->bNoVerify, "Do not read the words back");
    siiWrite->callback([&ctx, &run, wr] { run = [&ctx, wr] { return runSiiWrite(ctx, *wr); }; });
}

} // namespace kyt::cli
