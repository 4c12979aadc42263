/*
 * Writes recordings to disk, plain or gzip-compressed, so that a failed write leaves only whole
 * chunks behind. An encoder passes each chunk to a RecordOutput and counts the bytes that arrived;
 * if a write fails, it cuts the file back to that count. makeEncoder picks the encoder by the
 * path's ending, and finish must come last, as it closes the output.
 */
#include "RecordFile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kyt::services {

namespace {

// A file written through stdio, cut back with the file system.
class FileOutput final : public RecordOutput {
public:
    explicit FileOutput(std::string path) : m_path(std::move(path)) {}
    ~FileOutput() override { close(); }

    bool open()
    {
        // Mode "wb" empties a file that already exists.
        m_pFile = std::fopen(m_path.c_str(), "wb");
        return Check(m_pFile != nullptr);
    }

    bool write(std::string_view bytes) override
    {
        if (!m_pFile)
            return Fail("the file is not open");
        const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), m_pFile);
        // Flushed with every chunk, so that a full disk shows at this chunk.
        return Check(n == bytes.size() && std::fflush(m_pFile) == 0);
    }

    bool truncate(uint64_t u64Size) override
    {
        // Closing comes before the cut, because fclose may still write buffered bytes, which would
        // otherwise land behind the new end.
        if (m_pFile) {
            std::fclose(m_pFile); // what it could not write is dropped with it
            m_pFile = nullptr;
        }
        std::error_code ec;
        std::filesystem::resize_file(m_path, u64Size, ec);
        // Append mode makes later writes continue at the new end; "wb" would erase the chunks
        // kept.
        m_pFile = std::fopen(m_path.c_str(), "ab");
        if (ec)
            return Fail(ec.message());
        return Check(m_pFile != nullptr);
    }

    bool close() override
    {
        // A second close does nothing and succeeds, so the destructor may follow an explicit
        // close.
        if (!m_pFile)
            return true;
        const bool bOk = std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        return Check(bOk);
    }

    std::string error() const override { return m_strError; }

private:
    // Reads errno, so it has to be called straight after the operation it judges.
    bool Check(bool bOk)
    {
        if (!bOk)
            m_strError = std::strerror(errno);
        return bOk;
    }
    bool Fail(std::string strWhy)
    {
        m_strError = std::move(strWhy);
        return false;
    }

    std::string m_path;
    std::FILE *m_pFile = nullptr;
    std::string m_strError;
};

} // namespace

// Throws RecordError if the file cannot be opened, so a returned output is open.
std::unique_ptr<RecordOutput> openRecordFile(const std::string &path)
{
    auto pOut = std::make_unique<FileOutput>(path);
    if (!pOut->open())
        throw RecordError("cannot write " + path + ": " + pOut->error());
    return pOut;
}

namespace record {

namespace {

class PlainEncoder final : public Encoder {
public:
    explicit PlainEncoder(std::unique_ptr<RecordOutput> out) : m_out(std::move(out)) {}

    bool append(std::string_view chunk) override
    {
        if (!m_out->write(chunk)) {
            // Fetched before truncate, which can replace the output's error with its own.
            m_strError = m_out->error();
            m_out->truncate(m_u64Good);
            return false;
        }
        m_u64Good += chunk.size();
        return true;
    }

    // Closes the file even if the last chunk failed. An error from append is kept in preference to
    // one from closing.
    bool finish(std::string_view last) override
    {
        const bool bOk = append(last);
        const bool bClosed = m_out->close();
        if (bOk && !bClosed)
            m_strError = m_out->error();
        return bOk && bClosed;
    }

    uint64_t bytes() const override { return m_u64Good; }
    std::string error() const override { return m_strError; }

private:
    std::unique_ptr<RecordOutput> m_out;
    // The file's length after the last complete chunk, and so the point to cut back to.
    uint64_t m_u64Good = 0;
    std::string m_strError;
};

// Each chunk ends with a sync flush, so the file up to there is a gzip
// stream that decompresses whole; the deflate state after the last written
// chunk is kept to go on from there after a failed one.
class GzipEncoder final : public Encoder {
public:
    explicit GzipEncoder(std::unique_ptr<RecordOutput> out) : m_out(std::move(out))
    {
        // Both streams start fresh, so if the very first chunk fails, the restored one still has
        // the gzip header to write.
        m_bReady = Init(m_z) && Init(m_good);
    }
    ~GzipEncoder() override
    {
        deflateEnd(&m_z);
        deflateEnd(&m_good);
    }

    bool append(std::string_view chunk) override { return Put(chunk, Z_SYNC_FLUSH); }

    bool finish(std::string_view last) override
    {
        bool bOk = Put(last, Z_FINISH);
        // The failed Put has restored the earlier state, so this adds the trailer without the lost
        // chunk. The result stays false all the same.
        if (!bOk && !m_bFinished)
            Put({}, Z_FINISH); // the stream's end alone, after the chunks that were written
        const bool bClosed = m_out->close();
        if (bOk && !bClosed)
            m_strError = m_out->error();
        return bOk && bClosed;
    }

    uint64_t bytes() const override { return m_u64Good; }
    std::string error() const override { return m_strError; }

private:
    static bool Init(z_stream &z)
    {
        std::memset(&z, 0, sizeof z);
        // 15 window bits plus 16: a gzip header and trailer.
        return deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }

    // Compresses a chunk fully into memory, then writes it in one go. Afterwards m_z and m_good
    // agree again: success copies m_z to m_good, failure copies it back.
    bool Put(std::string_view in, int nFlush)
    {
        if (!m_bReady) {
            m_strError = "the compressor could not start";
            return false;
        }
        m_out_buf.clear();
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        m_z.avail_in = static_cast<uInt>(in.size());
        std::array<char, 65536> block{};
        int nRet = Z_OK;
        do {
            m_z.next_out = reinterpret_cast<Bytef *>(block.data());
            m_z.avail_out = static_cast<uInt>(block.size());
            nRet = deflate(&m_z, nFlush);
            m_out_buf.append(block.data(), block.size() - m_z.avail_out);
        } while (m_z.avail_out == 0 || (nFlush == Z_FINISH && nRet == Z_OK));
        if (!m_out->write(m_out_buf)) {
            m_strError = m_out->error();
            m_out->truncate(m_u64Good);
            // m_z has already taken in the lost chunk, and later data could refer back to it.
            // deflateCopy allocates a new state, so the old one is freed first to avoid a leak.
            deflateEnd(&m_z);
            m_bReady = deflateCopy(&m_z, &m_good) == Z_OK;
            return false;
        }
        m_u64Good += m_out_buf.size();
        if (nFlush == Z_FINISH) {
            m_bFinished = true;
            return true;
        }
        deflateEnd(&m_good);
        // Without a saved state a later failure could not be undone, so further chunks are refused
        // if the copy fails. This chunk is in the file and still counts as written.
        m_bReady = deflateCopy(&m_good, &m_z) == Z_OK;
        return true;
    }

    std::unique_ptr<RecordOutput> m_out;
    z_stream m_z{};
    z_stream m_good{};
    bool m_bReady = false;
    bool m_bFinished = false;
    // Counts compressed bytes as they stand in the file, not the input.
    uint64_t m_u64Good = 0;
    std::string m_out_buf;
    std::string m_strError;
};

bool EndsWithGz(const std::string &path)
{
    if (path.size() < 3)
        return false;
    std::string tail = path.substr(path.size() - 3);
    // Makes ".GZ" count as well; tolower needs the unsigned char, as negative values are undefined
    // for it.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".gz";
}

} // namespace

std::unique_ptr<Encoder> makeEncoder(const std::string &path, std::unique_ptr<RecordOutput> output)
{
    if (EndsWithGz(path))
        return std::make_unique<GzipEncoder>(std::move(output));
    return std::make_unique<PlainEncoder>(std::move(output));
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b". The comma between fields is left to the caller.
void appendCsvField(std::string &line, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line.append(field);
        return;
    }
    line.push_back('"');
    for (const char c : field) {
        if (c == '"')
            line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

} // namespace record
} // namespace kyt::services
