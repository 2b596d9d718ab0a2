#include "tiles/convert/engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tiles/convert/colour_matching.h"
#include "tiles/convert/row_kernels.h"
#include "tiles/errors.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

// Bytes of tile records and listing gathered before they are written. Walked X then Y a batch
// is one sequential write, and 32 KiB makes a system call cost little per byte; walked Y then X
// several bands are gathered so that each tile column leaves in runs of several tiles rather
// than 64 bytes at a time. Fresh pages are slow to touch on some machines (a 1024² picture's
// -o ran 1.5 % faster with 32 KiB than with 128): the buffers are no larger than that.
constexpr std::size_t kSequentialBatchBytes = std::size_t{32} << 10;
constexpr std::size_t kScatteredBatchBytes = std::size_t{4} << 20;

// Bands of tiles held before a write, for a grid xTiles wide.
int BandsPerBatch(const Grid& grid, bool listing, const StreamSettings& settings) {
    if (settings.bandsPerWrite > 0) return std::min(settings.bandsPerWrite, grid.yTiles);
    const std::size_t bandBytes =
        static_cast<std::size_t>(grid.xTiles) * (kTileBytes + (listing ? kListingTileBytes : 0));
    const std::size_t batchBytes =
        grid.order == RasterOrder::XThenY ? kSequentialBatchBytes : kScatteredBatchBytes;
    return static_cast<int>(
        std::clamp<std::size_t>(batchBytes / bandBytes, 1, static_cast<std::size_t>(grid.yTiles)));
}

// The tiles of consecutive bands laid out as the outputs hold them, written in as few pieces
// as the order allows. Walked X then Y the batch is one run of the outputs; walked Y then X each
// tile column is a run of its own, one tile per band.
class TileBatches {
  public:
    // Writes to out, or gathers everything in memory and hands it over to *memory at the end.
    TileBatches(const Grid& grid, std::size_t recordBytes, OutputFile* out,
                std::string* memory = nullptr)
        : m_grid(grid), m_recordBytes(recordBytes), m_out(out), m_memory(memory) {
        // A pipe can only be appended to: walked Y then X, it is held whole until the end.
        const bool scattered = grid.order == RasterOrder::YThenX && grid.xTiles > 1;
        m_holdWhole = memory || (out && scattered && !out->Seekable());
        if (m_holdWhole) {
            const auto tiles =
                static_cast<std::size_t>(grid.xTiles) * static_cast<std::size_t>(grid.yTiles);
            if (tiles > m_whole.max_size() / recordBytes) throw std::bad_alloc();
            m_whole.assign(tiles * recordBytes, '\0');
        }
    }

    // Writes the batch of bands firstBand.. firstBand + bands - 1, laid out as BatchPosition says.
    void Write(int firstBand, int bands, const char* batch) {
        if (!m_out && !m_holdWhole) return;
        const std::size_t tiles = static_cast<std::size_t>(m_grid.xTiles) * bands;
        if (m_grid.order == RasterOrder::XThenY || m_grid.xTiles == 1) {
            const std::size_t bytes = tiles * m_recordBytes;
            if (m_holdWhole)
                std::memcpy(m_whole.data() + TileNumber(m_grid, 0, firstBand) * m_recordBytes,
                            batch, bytes);
            else
                m_out->Write(std::string_view(batch, bytes));
            return;
        }
        const std::size_t run = static_cast<std::size_t>(bands) * m_recordBytes;
        for (int tileX = 0; tileX < m_grid.xTiles; ++tileX) {
            const auto offset =
                static_cast<std::uint64_t>(TileNumber(m_grid, tileX, firstBand)) * m_recordBytes;
            const char* from = batch + static_cast<std::size_t>(tileX) * run;
            if (m_holdWhole)
                std::memcpy(m_whole.data() + offset, from, run);
            else
                m_out->WriteAt(offset, std::string_view(from, run));
        }
    }

    void Finish() {
        if (!m_holdWhole) return;
        if (m_out) m_out->Write(m_whole);
        if (m_memory) *m_memory = std::move(m_whole);
    }

  private:
    const Grid m_grid;
    const std::size_t m_recordBytes;
    OutputFile* const m_out;
    std::string* const m_memory;
    bool m_holdWhole = false;
    std::string m_whole;
};

// Where tile column tileX of band j (0 = the batch's first) of a batch of bands lies in it, in
// records.
std::size_t BatchPosition(const Grid& grid, int bands, int tileX, int j) {
    return grid.order == RasterOrder::XThenY ? static_cast<std::size_t>(j) * grid.xTiles + tileX
                                             : static_cast<std::size_t>(tileX) * bands + j;
}

// Source rows a band at a time, in order. They are read a run of several bands at a time (up to
// 64 KiB), and with a second thread the next runs are decoded into a ring of buffers while the
// caller works on the current one. Waking a sleeping thread is dear on a virtual machine, so each
// side that has to wait sleeps until several runs are ready for it, not one. A small picture is
// read on one thread: starting a second one and touching fresh pages for its buffers costs more
// than the overlap saves; so is a picture whose rows cost little to read (a 4096² BMP took 40 %
// more processor time on two threads than on one, the rows crossing between the cores).
class BandReader {
  public:
    // threadFrom: the pixels from which a second thread decodes ahead.
    BandReader(PictureSource& source, int bands, std::size_t threadFrom,
               const StreamSettings& settings)
        : m_source(source),
          m_bands(bands),
          m_width(static_cast<std::size_t>(source.Width())),
          m_threaded(settings.threads &&
                     (settings.bandsPerRead > 0 ||
                      (!source.CheapRows() &&
                       m_width * kTileSize * static_cast<std::size_t>(bands) >= threadFrom))),
          m_runBands(RunBands(settings)),
          m_wakeRuns(WakeRuns()),
          m_slots(m_threaded && bands > m_runBands ? std::max(3, 2 * m_wakeRuns) : 1) {
        // Left as they come: every row is written before it is read, and a fresh page is
        // first touched where the rows are decoded into it, on the decoding thread.
        const int rows = std::min(source.Height(), kTileSize * m_runBands);
        for (auto& slot : m_slots)
            slot.reset(new Rgba[kRowsOffset + m_width * static_cast<std::size_t>(rows)]);
        if (m_slots.size() > 1) m_thread = std::thread([this] { Produce(); });
    }

    ~BandReader() {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Picture rows of band b (b counting up from 0, each once): RowsIn(b) rows of Width() pixels.
    const Rgba* Acquire(int b) {
        const int run = b / m_runBands;
        Rgba* const slot = m_slots[static_cast<std::size_t>(run) % m_slots.size()].get();
        const std::size_t offset =
            kRowsOffset + static_cast<std::size_t>(b % m_runBands) * kTileSize * m_width;
        if (m_slots.size() == 1) {
            if (b % m_runBands == 0) ReadRun(run, slot);
            return slot + offset;
        }
        std::unique_lock lock(m_mutex);
        if (m_read <= b && !m_failure) {
            m_readWanted = std::min((run + m_wakeRuns) * m_runBands, m_bands);
            m_changed.wait(lock, [&] { return m_read >= m_readWanted || m_failure; });
            m_readWanted = 0;
        }
        if (m_read <= b) std::rethrow_exception(m_failure);
        return slot + offset;
    }

    // The caller is done with the band it acquired last.
    void Release() {
        if (m_slots.size() == 1) return;
        bool wake;
        {
            std::lock_guard lock(m_mutex);
            ++m_released;
            wake = m_releasedWanted > 0 && m_released >= m_releasedWanted;
        }
        if (wake) m_changed.notify_all();
    }

    int RowsIn(int b) const { return std::min(kTileSize, m_source.Height() - kTileSize * b); }

  private:
    // Rows start one pixel past a 32-byte boundary. libjpeg-turbo writes rows that start on one
    // with non-temporal stores, which go around the cache to memory; these rows are read again
    // straight away, and from memory that read costs more than the quantising.
    static constexpr std::size_t kRowsOffset = 1;

    int RunBands(const StreamSettings& settings) const {
        if (settings.bandsPerRead > 0) return std::min(settings.bandsPerRead, std::max(m_bands, 1));
        // One thread hands nothing over: one band's rows do.
        if (!m_threaded) return 1;
        constexpr std::size_t kRunBytes = 64 * 1024;
        const std::size_t bandBytes = kTileSize * m_width * sizeof(Rgba);
        return static_cast<int>(std::clamp<std::size_t>(kRunBytes / bandBytes, 1, 16));
    }

    // Runs a waiting side lets pass before it is woken: about 512 KiB of rows, at most 4 runs.
    int WakeRuns() const {
        constexpr std::size_t kWakeBytes = 512 * 1024;
        const std::size_t runBytes =
            kTileSize * m_width * sizeof(Rgba) * static_cast<std::size_t>(m_runBands);
        return static_cast<int>(std::clamp<std::size_t>(kWakeBytes / runBytes, 1, 4));
    }

    // Reads the rows of run (its bands that hold picture rows) into slot.
    void ReadRun(int run, Rgba* slot) {
        const int first = run * m_runBands, last = std::min(first + m_runBands, m_bands);
        int rows = 0;
        for (int b = first; b < last; ++b) rows += RowsIn(b);
        m_source.ReadRows(rows, slot + kRowsOffset);
    }

    void Produce() {
        const auto slots = static_cast<int>(m_slots.size());
        const int runs = (m_bands + m_runBands - 1) / m_runBands;
        for (int run = 0; run < runs; ++run) {
            {
                // The slot is free once every band of the run that used it before is released;
                // when it is not, wait until the caller has freed a few more.
                std::unique_lock lock(m_mutex);
                const int needed = (run - slots + 1) * m_runBands;
                if (!m_stop && m_released < needed) {
                    m_releasedWanted = std::min(needed + (m_wakeRuns - 1) * m_runBands, m_bands);
                    m_changed.wait(lock, [&] { return m_stop || m_released >= m_releasedWanted; });
                    m_releasedWanted = 0;
                }
                if (m_stop) return;
            }
            try {
                ReadRun(run, m_slots[static_cast<std::size_t>(run % slots)].get());
            } catch (...) {
                {
                    std::lock_guard lock(m_mutex);
                    m_failure = std::current_exception();
                }
                m_changed.notify_all();
                return;
            }
            bool wake;
            {
                std::lock_guard lock(m_mutex);
                m_read = std::min((run + 1) * m_runBands, m_bands);
                wake = m_readWanted > 0 && m_read >= m_readWanted;
            }
            if (wake) m_changed.notify_all();
        }
    }

    PictureSource& m_source;
    const int m_bands;
    const std::size_t m_width;
    const bool m_threaded;
    const int m_runBands;  // bands read at once
    const int m_wakeRuns;  // runs a waiting side lets pass
    std::vector<std::unique_ptr<Rgba[]>> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_read = 0;            // bands decoded
    int m_released = 0;        // bands the caller is done with
    int m_readWanted = 0;      // while the caller sleeps: m_read that wakes it
    int m_releasedWanted = 0;  // while the decoding thread sleeps: m_released that wakes it
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// The distinct tiles, numbered, to the outputs that hold tiles: they are few, so they go in
// one piece each.
void WriteUniqueTiles(UniqueTiles& unique, const TileOutputs& outputs) {
    unique.Finish();
    const std::span<const std::uint8_t> tiles = unique.Tiles();
    const std::string_view bytes(reinterpret_cast<const char*>(tiles.data()), tiles.size());
    if (outputs.data) outputs.data->Write(bytes);
    if (outputs.dataInMemory) outputs.dataInMemory->assign(bytes);
    if (outputs.listing) {
        const std::size_t longs = tiles.size() / kTileRowBytes;
        constexpr std::size_t kSliceLongs = 1024;
        std::vector<char> text(std::min(longs, kSliceLongs) * kListingLineBytes);
        for (std::size_t at = 0; at < longs; at += kSliceLongs) {
            const std::size_t count = std::min(kSliceLongs, longs - at);
            FormatListing(tiles.data() + kTileRowBytes * at, count, text.data());
            outputs.listing->Write(std::string_view(text.data(), count * kListingLineBytes));
        }
    }
}

ConversionStats Convert(PictureSource& source, const Grid& grid, const PaletteTable& table,
                        const TileOutputs& outputs, const StreamSettings& settings,
                        const Matching& matching) {
    ConversionStats stats;
    const auto xTiles = static_cast<std::size_t>(grid.xTiles);
    const std::size_t rowBytes = 4 * xTiles;  // one packed grid row
    const std::size_t gridWidth = kTileSize * xTiles;
    const std::size_t packedWidth =
        std::min<std::size_t>(static_cast<std::size_t>(source.Width()), gridWidth);
    // With unique tiles the data and the listing are written from them at the end.
    UniqueTiles* const unique = outputs.unique;
    const bool listing = outputs.listing != nullptr && !unique;
    const int batchBands = BandsPerBatch(grid, listing, settings);

    // Every buffer is taken here, once, before the first row is read.
    std::vector<std::uint8_t> band(kTileSize * rowBytes);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(batchBands) * xTiles * kTileBytes);
    std::vector<char> text(listing ? static_cast<std::size_t>(batchBands) * xTiles * kListingTileBytes
                                   : 0);
    TileBatches dataOut(grid, kTileBytes, unique ? nullptr : outputs.data,
                        unique ? nullptr : outputs.dataInMemory);
    TileBatches listingOut(grid, kListingTileBytes, outputs.listing);
    const int pictureBands = std::min(grid.yTiles, TilesFor(source.Height()));
    // A second thread pays when there is work to overlap with the decoding: the listing (33
    // characters for every 16 pixels) and the preview from a quarter of a million pixels, the
    // packed bytes alone from two million.
    const std::size_t threadFrom =
        listing || outputs.preview ? std::size_t{1} << 18 : std::size_t{1} << 21;
    BandReader reader(source, pictureBands, threadFrom, settings);
    RowQuantizer quantizer(table, matching, packedWidth);

    for (int first = 0; first < grid.yTiles; first += batchBands) {
        const int bands = std::min(batchBands, grid.yTiles - first);
        for (int j = 0; j < bands; ++j) {
            const int b = first + j;
            // Pack the band's rows; rows below the picture and columns right of it stay 0.
            if (b < pictureBands) {
                const Rgba* pixels = reader.Acquire(b);
                const int rows = reader.RowsIn(b);
                std::uint64_t clear = 0, partly = 0;
                CountAlpha(pixels, static_cast<std::size_t>(rows) * source.Width(), clear, partly);
                if (table.HasTransparency())
                    stats.partlyTransparent += partly;
                else
                    stats.transparent += clear;
                for (int r = 0; r < rows; ++r)
                    quantizer.PackRow(pixels + static_cast<std::size_t>(r) * source.Width(),
                                      band.data() + r * rowBytes);
                reader.Release();
                const std::size_t used = (packedWidth + 3) / 4;
                for (int r = 0; r < kTileSize; ++r) {
                    std::uint8_t* row = band.data() + r * rowBytes;
                    std::fill(row + (r < rows ? used : 0), row + rowBytes, 0);
                }
            } else if (b == pictureBands) {
                std::fill(band.begin(), band.end(), 0);
            }
            if (outputs.preview) outputs.preview->WriteRows(band.data(), rowBytes, kTileSize);

            for (std::size_t t = 0; t < xTiles; ++t) {
                std::uint8_t* record =
                    records.data() +
                    BatchPosition(grid, bands, static_cast<int>(t), j) * kTileBytes;
                BandToRecord(band.data(), rowBytes, t, record);
                if (unique) unique->Add(static_cast<int>(t), b, record);
            }
        }
        dataOut.Write(first, bands, reinterpret_cast<const char*>(records.data()));
        if (listing) {
            const std::size_t tiles = xTiles * static_cast<std::size_t>(bands);
            FormatListing(records.data(), tiles * kTileSize, text.data());
            listingOut.Write(first, bands, text.data());
        }
        if (settings.progress) settings.progress(first + bands, grid.yTiles);
    }
    dataOut.Finish();
    listingOut.Finish();
    if (unique) WriteUniqueTiles(*unique, outputs);
    if (outputs.preview) outputs.preview->Finish();
    return stats;
}

}  // namespace

ConversionStats StreamTiles(PictureSource& source, const Grid& grid, const PaletteTable& table,
                            const TileOutputs& outputs, const StreamSettings& settings,
                            const Matching& matching) {
    return Convert(source, grid, table, outputs, settings, matching);
}

namespace {

void Decode(const TileDataInput& input, const Grid& grid, PictureSink& picture,
            const StreamSettings& settings) {
    const auto xTiles = static_cast<std::size_t>(grid.xTiles);
    const std::size_t rowBytes = 4 * xTiles;
    const int batchBands = BandsPerBatch(grid, false, settings);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(batchBands) * xTiles * kTileBytes);
    std::vector<std::uint8_t> band(kTileSize * rowBytes);

    for (int first = 0; first < grid.yTiles; first += batchBands) {
        const int bands = std::min(batchBands, grid.yTiles - first);
        // The batch's records, read as the runs they form in the file.
        if (grid.order == RasterOrder::XThenY || grid.xTiles == 1) {
            input.ReadAt(static_cast<std::uint64_t>(TileNumber(grid, 0, first)) * kTileBytes,
                         std::span(records.data(), xTiles * bands * kTileBytes));
        } else {
            const std::size_t run = static_cast<std::size_t>(bands) * kTileBytes;
            for (int tileX = 0; tileX < grid.xTiles; ++tileX)
                input.ReadAt(
                    static_cast<std::uint64_t>(TileNumber(grid, tileX, first)) * kTileBytes,
                    std::span(records.data() + static_cast<std::size_t>(tileX) * run, run));
        }
        for (int j = 0; j < bands; ++j) {
            for (std::size_t t = 0; t < xTiles; ++t)
                RecordToBand(records.data() +
                                 BatchPosition(grid, bands, static_cast<int>(t), j) * kTileBytes,
                             rowBytes, t, band.data());
            picture.WriteRows(band.data(), rowBytes, kTileSize);
        }
        if (settings.progress) settings.progress(first + bands, grid.yTiles);
    }
    picture.Finish();
}

}  // namespace

void StreamPicture(const TileDataInput& input, const Grid& grid, PictureSink& picture,
                   const StreamSettings& settings) {
    Decode(input, grid, picture, settings);
}

}  // namespace tiles
