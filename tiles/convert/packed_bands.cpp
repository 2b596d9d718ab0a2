#include "tiles/convert/packed_bands.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "tiles/kernels/row_kernels.h"
#include "tiles/tile_layout.h"
#include "tiles/worker_thread.h"

namespace tiles::detail {

namespace {

// Clears what band must hold as Color #1: the fields of its first rows from the picture's
// packedBytes on, and its rows from `rows` on.
void ClearPadding(std::uint8_t* band, std::size_t rowBytes, std::size_t packedBytes, int rows) {
    for (int r = 0; r < kTileSize; ++r) {
        std::uint8_t* row = band + static_cast<std::size_t>(r) * rowBytes;
        std::fill(row + (r < rows ? packedBytes : 0), row + rowBytes, 0);
    }
}

constexpr std::size_t kRunBytes = 64 * 1024;  // rows read at once by a second thread
constexpr int kRingBands = 16;  // packed bands side by side may be ahead of the one handed out
constexpr std::size_t kWakeBytes = 128 * 1024;  // rows a waiting side lets pass

// Bands read at once for rows of rowBytes: one on one thread, which hands nothing over; with a
// second, about kRunBytes of rows, at most 16 bands.
int RunBandsFor(std::size_t rowBytes, bool threaded, int bandsPerRead, int bands) {
    if (bandsPerRead > 0) return std::min(bandsPerRead, std::max(bands, 1));
    if (!threaded) return 1;
    const std::size_t bandBytes = std::max<std::size_t>(kTileSize * rowBytes, 1);
    return static_cast<int>(std::clamp<std::size_t>(kRunBytes / bandBytes, 1, 16));
}

// Runs a waiting side lets pass before it is woken: about kWakeBytes of rows, at most 4 runs.
int WakeRunsFor(std::size_t rowBytes, int runBands) {
    const std::size_t runBytes =
        std::max<std::size_t>(kTileSize * rowBytes * static_cast<std::size_t>(runBands), 1);
    return static_cast<int>(std::clamp<std::size_t>(kWakeBytes / runBytes, 1, 4));
}

// Buffers of runs a BandReader keeps: a ring of them with a second thread, else one.
int SlotsFor(bool threaded, int bands, int runBands, int wakeRuns) {
    return threaded && bands > runBands ? std::max(3, 2 * wakeRuns) : 1;
}

// Source rows a band at a time, in order. They are read a run of several bands at a time (up to
// 64 KiB), and with a second thread the next runs are decoded into a ring of buffers while the
// caller works on the current one. Waking a sleeping thread is dear on a virtual machine, so each
// side that has to wait sleeps until several runs are ready for it, not one. A small picture is
// read on one thread: starting a second one and touching fresh pages for its buffers costs more
// than the overlap saves. (A BMP, whose rows cost little to read, comes here only for matchings
// dearer than the exact rule, which the widening on the second thread then overlaps: a 4096² BMP
// dithered took 2 % less time so. With the exact rule it is packed side by side, below.)
class BandReader {
  public:
    // layout: Rgba, or the source's StoredLayout() to have its rows as stored. threadFrom: the
    // pixels from which a second thread decodes ahead.
    BandReader(PictureSource& source, PixelLayout layout, int bands, std::size_t threadFrom,
               const StreamSettings& settings)
        : m_source(source),
          m_layout(layout),
          m_bands(bands),
          m_width(static_cast<std::size_t>(source.Width())),
          m_rowBytes(m_width * BytesPerPixel(layout)),
          m_threaded(settings.threads &&
                     (settings.bandsPerRead > 0 ||
                      m_width * kTileSize * static_cast<std::size_t>(bands) >= threadFrom)),
          m_runBands(RunBandsFor(m_rowBytes, m_threaded, settings.bandsPerRead, bands)),
          m_wakeRuns(WakeRunsFor(m_rowBytes, m_runBands)),
          m_slots(static_cast<std::size_t>(SlotsFor(m_threaded, bands, m_runBands, m_wakeRuns))) {
        // Left as they come: every row is written before it is read, and a fresh page is
        // first touched where the rows are decoded into it, on the decoding thread.
        const int rows = std::min(source.Height(), kTileSize * m_runBands);
        for (auto& slot : m_slots)
            slot.reset(new std::uint8_t[kRowsOffset + m_rowBytes * static_cast<std::size_t>(rows)]);
        if (m_slots.size() > 1) {
            try {
                m_thread = std::make_unique<WorkerThread>([this] { Produce(); });
            } catch (const std::system_error&) {
                // No second thread to be had: this one reads each run into the first slot, which
                // holds a run, when the run's first band is wanted. Only the overlap is lost.
                m_slots.resize(1);
            }
        }
    }

    ~BandReader() {
        if (!m_thread) return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.reset();
    }

    // Picture rows of band b (b counting up from 0, each once): RowsIn(b) rows of Width()
    // pixels in the layout, RowBytes() apart.
    const std::uint8_t* Acquire(int b) {
        const int run = b / m_runBands;
        std::uint8_t* const slot = m_slots[static_cast<std::size_t>(run) % m_slots.size()].get();
        const std::size_t offset =
            kRowsOffset + static_cast<std::size_t>(b % m_runBands) * kTileSize * m_rowBytes;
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
    std::size_t RowBytes() const { return m_rowBytes; }

  private:
    // Rows start one pixel (four bytes) past a 32-byte boundary. libjpeg-turbo writes rows that
    // start on one with non-temporal stores, which go around the cache to memory; these rows are
    // read again straight away, and from memory that read costs more than the quantising.
    static constexpr std::size_t kRowsOffset = sizeof(Rgba);

    // Reads the rows of run (its bands that hold picture rows) into slot.
    void ReadRun(int run, std::uint8_t* slot) {
        const int first = run * m_runBands, last = std::min(first + m_runBands, m_bands);
        int rows = 0;
        for (int b = first; b < last; ++b) rows += RowsIn(b);
        if (m_layout == PixelLayout::Rgba)
            m_source.ReadRows(rows, reinterpret_cast<Rgba*>(slot + kRowsOffset));
        else
            m_source.ReadStoredRows(rows, slot + kRowsOffset);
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
    const PixelLayout m_layout;
    const int m_bands;
    const std::size_t m_width;
    const std::size_t m_rowBytes;
    const bool m_threaded;
    const int m_runBands;  // bands read at once
    const int m_wakeRuns;  // runs a waiting side lets pass
    std::vector<std::unique_ptr<std::uint8_t[]>> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_read = 0;            // bands decoded
    int m_released = 0;        // bands the caller is done with
    int m_readWanted = 0;      // while the caller sleeps: m_read that wakes it
    int m_releasedWanted = 0;  // while the decoding thread sleeps: m_released that wakes it
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::unique_ptr<WorkerThread> m_thread;
};

// Bands read and packed in order on this thread, the rows perhaps decoded ahead on another.
class PackedInOrder final : public PackedBands {
  public:
    PackedInOrder(PictureSource& source, const PaletteTable& table, const Matching& matching,
                  PixelLayout layout, int bands, std::size_t width, std::size_t rowBytes,
                  std::size_t threadFrom, const StreamSettings& settings)
        : m_source(source),
          m_transparency(table.HasTransparency()),
          m_layout(layout),
          m_width(width),
          m_rowBytes(rowBytes),
          m_reader(source, layout, bands, threadFrom, settings),
          m_quantizer(table, matching, width),
          m_band(kTileSize * rowBytes) {}

    const std::uint8_t* Band(int b) override {
        const std::uint8_t* pixels = m_reader.Acquire(b);
        const int rows = m_reader.RowsIn(b);
        if (m_layout == PixelLayout::Rgba && !m_source.Opaque()) {
            std::uint64_t clear = 0, partly = 0;
            CountAlpha(reinterpret_cast<const Rgba*>(pixels),
                       static_cast<std::size_t>(rows) * static_cast<std::size_t>(m_source.Width()),
                       clear, partly);
            if (m_transparency)
                m_stats.partlyTransparent += partly;
            else
                m_stats.transparent += clear;
        }
        for (int r = 0; r < rows; ++r)
            m_quantizer.PackRow(pixels + static_cast<std::size_t>(r) * m_reader.RowBytes(),
                                m_layout, m_band.data() + static_cast<std::size_t>(r) * m_rowBytes);
        m_reader.Release();
        ClearPadding(m_band.data(), m_rowBytes, (m_width + 3) / 4, rows);
        return m_band.data();
    }

  private:
    PictureSource& m_source;
    const bool m_transparency;
    const PixelLayout m_layout;
    const std::size_t m_width;
    const std::size_t m_rowBytes;
    BandReader m_reader;
    RowQuantizer m_quantizer;
    std::vector<std::uint8_t> m_band;
};

// Bands of a picture whose rows can be read anywhere, read and packed by the exact rule on this
// thread and up to two more: each takes the next band nobody has taken, reads its rows into a
// buffer of its own and packs them into a ring of packed bands, which the caller is handed in
// order. The rows are read and packed where they stay in one core's cache; only the packed
// bytes, a twelfth of them, cross to the caller, which packs a band itself rather than wait.
// Reading a file's rows from the page cache is bound by the memory more than by the processor,
// so a third thread still pays (a 4096² BMP: 1.3 times the time of reading its rows alone on two
// threads, 1.0 on three).
class PackedSideBySide final : public PackedBands {
  public:
    PackedSideBySide(PictureSource& source, const PaletteTable& table, const Matching& matching,
                     int bands, std::size_t width, std::size_t rowBytes, int helpers)
        : m_source(source),
          m_layout(source.StoredLayout()),
          m_storedRowBytes(static_cast<std::size_t>(source.Width()) * BytesPerPixel(m_layout)),
          m_bands(bands),
          m_width(width),
          m_rowBytes(rowBytes),
          m_ring(std::min(bands, kRingBands)),
          m_packed(static_cast<std::size_t>(m_ring) * kTileSize * rowBytes),
          m_ready(static_cast<std::size_t>(m_ring), -1),
          m_workers(static_cast<std::size_t>(helpers) + 1) {
        for (Worker& w : m_workers) {
            w.rows.reset(new std::uint8_t[kTileSize * m_storedRowBytes]);
            w.quantizer = std::make_unique<RowQuantizer>(table, matching, width);
        }
        try {
            for (int h = 1; h <= helpers; ++h)
                m_threads.push_back(std::make_unique<WorkerThread>([this, h] { Help(h); }));
        } catch (const std::system_error&) {
            // The system gives fewer threads than asked for: the caller packs every band that no
            // helper takes (see Band), so fewer helpers only share the work less.
        }
    }

    ~PackedSideBySide() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_threads.clear();
    }

    const std::uint8_t* Band(int b) override {
        std::unique_lock lock(m_mutex);
        // The caller is done with the band before b: its place in the ring may be filled again.
        m_wanted = b;
        m_changed.notify_all();
        while (m_ready[Slot(b)] != b) {
            if (m_failure) std::rethrow_exception(m_failure);
            if (Claimable()) {
                const int c = m_next++;
                lock.unlock();
                Pack(c, m_workers[0]);
                lock.lock();
                m_ready[Slot(c)] = c;
            } else {
                m_changed.wait(lock);
            }
        }
        return m_packed.data() + Slot(b) * kTileSize * m_rowBytes;
    }

  private:
    struct Worker {
        std::unique_ptr<std::uint8_t[]> rows;  // one band of rows as stored
        std::unique_ptr<RowQuantizer> quantizer;
    };

    std::size_t Slot(int b) const { return static_cast<std::size_t>(b % m_ring); }

    // A band nobody has taken whose place in the ring is free. Under the lock.
    bool Claimable() const { return m_next < m_bands && m_next < m_wanted + m_ring; }

    void Pack(int b, Worker& w) {
        const int rows = std::min(kTileSize, m_source.Height() - kTileSize * b);
        m_source.ReadStoredRowsAt(kTileSize * b, rows, w.rows.get());
        std::uint8_t* band = m_packed.data() + Slot(b) * kTileSize * m_rowBytes;
        for (int r = 0; r < rows; ++r)
            w.quantizer->PackRow(w.rows.get() + static_cast<std::size_t>(r) * m_storedRowBytes,
                                 m_layout, band + static_cast<std::size_t>(r) * m_rowBytes);
        ClearPadding(band, m_rowBytes, (m_width + 3) / 4, rows);
    }

    // Helper h packs bands until none is left, the run fails or the caller is gone.
    void Help(int h) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock,
                           [&] { return m_stop || m_failure || m_next >= m_bands || Claimable(); });
            if (m_stop || m_failure || m_next >= m_bands) return;
            const int c = m_next++;
            lock.unlock();
            try {
                Pack(c, m_workers[static_cast<std::size_t>(h)]);
            } catch (...) {
                lock.lock();
                if (!m_failure) m_failure = std::current_exception();
                m_changed.notify_all();
                return;
            }
            lock.lock();
            m_ready[Slot(c)] = c;
            m_changed.notify_all();
        }
    }

    PictureSource& m_source;
    const PixelLayout m_layout;
    const std::size_t m_storedRowBytes;
    const int m_bands;
    const std::size_t m_width;
    const std::size_t m_rowBytes;
    const int m_ring;
    std::vector<std::uint8_t> m_packed;  // the ring: band b in place b % m_ring
    std::vector<int> m_ready;            // the band each place holds packed, -1 for none yet
    std::vector<Worker> m_workers;       // this thread's, then each helper's

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;    // the first band nobody has taken
    int m_wanted = 0;  // the band the caller waits for or holds
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::vector<std::unique_ptr<WorkerThread>> m_threads;
};

// Helpers beside this thread for bands packed side by side: one fewer than the processors this
// process may run on, at most two.
int SideBySideHelpers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return std::clamp(cpus - 1, 1, 2);
}

}  // namespace

std::uint64_t PackedBands::BytesFor(std::int64_t pictureWidth, std::int64_t pictureHeight,
                                    const Matching& matching, bool readsAnywhere, int bands,
                                    std::size_t width, std::size_t rowBytes) {
    const auto pictureRowBytes =
        static_cast<std::uint64_t>(std::max<std::int64_t>(pictureWidth, 0)) * sizeof(Rgba);
    const auto height = static_cast<std::uint64_t>(std::max<std::int64_t>(pictureHeight, 0));
    const std::uint64_t packedBand = kTileSize * std::uint64_t{rowBytes};
    const std::uint64_t quantizer = RowQuantizer::BytesFor(matching, width);
    // Bands in order: the reader's ring of runs, as if a second thread decoded ahead.
    const int runBands = RunBandsFor(pictureRowBytes, true, 0, bands);
    const int slots = SlotsFor(true, bands, runBands, WakeRunsFor(pictureRowBytes, runBands));
    const std::uint64_t slotRows =
        std::min<std::uint64_t>(height, kTileSize * std::uint64_t(runBands));
    const std::uint64_t inOrder =
        std::uint64_t(slots) * (sizeof(Rgba) + pictureRowBytes * slotRows) + quantizer + packedBand;
    if (!readsAnywhere || !matching.IsExactRule() || bands <= 1) return inOrder;
    // Side by side: a band of rows and a quantizer for each of three threads, and the ring.
    const std::uint64_t sideBySide = 3 * (kTileSize * pictureRowBytes + quantizer) +
                                     std::uint64_t(std::min(bands, kRingBands)) * packedBand;
    return std::max(inOrder, sideBySide);
}

std::unique_ptr<PackedBands> PackedBands::Make(PictureSource& source, const PaletteTable& table,
                                               const Matching& matching, int bands,
                                               std::size_t width, std::size_t rowBytes,
                                               std::size_t threadFrom,
                                               const StreamSettings& settings) {
    // Rows are taken as the picture stores them where the kernels read that layout.
    const PixelLayout layout = matching.IsExactRule() ? source.StoredLayout() : PixelLayout::Rgba;
    // Packed side by side, no rows cross between the threads, so that more threads pay from a
    // million pixels on whatever the outputs (a 1024² BMP's -o: 1.5 times the time of reading
    // its rows on one thread, 1.35 side by side).
    const std::size_t pixels =
        static_cast<std::size_t>(source.Width()) * kTileSize * static_cast<std::size_t>(bands);
    const bool sideBySide =
        settings.bandsPerRead > 0 || pixels >= std::min(threadFrom, std::size_t{1} << 20);
    if (settings.threads && sideBySide && bands > 1 && layout != PixelLayout::Rgba &&
        source.ReadsAnywhere())
        return std::make_unique<PackedSideBySide>(source, table, matching, bands, width, rowBytes,
                                                  SideBySideHelpers());
    return std::make_unique<PackedInOrder>(source, table, matching, layout, bands, width, rowBytes,
                                           threadFrom, settings);
}

}  // namespace tiles::detail
