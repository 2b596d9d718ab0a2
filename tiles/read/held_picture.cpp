#include "tiles/read/held_picture.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "tiles/worker_thread.h"

namespace tiles {

namespace {

constexpr int kDecodeRows = 16;  // rows the second thread decodes at once: a band of tiles

}  // namespace

std::uint64_t HeldPicture::BytesFor(std::int64_t width, std::int64_t rows) {
    return std::uint64_t(std::max<std::int64_t>(width, 0)) *
           std::uint64_t(std::max<std::int64_t>(rows, 0)) * sizeof(Rgba);
}

HeldPicture::HeldPicture(const PictureSource& source, int rows)
    : m_width(source.Width()),
      m_height(source.Height()),
      m_rows(std::clamp(rows, 0, source.Height())),
      m_pixels(new Rgba[std::size_t(m_width) * std::size_t(m_rows)]),
      m_name(source.Name()),
      m_palette(source.StoredPalette()),
      m_opaque(source.Opaque()) {}

// Rows read through another source, the first m_rows of them kept: read on this thread and
// copied, or decoded straight into the picture by a second thread and copied out.
class HeldPicture::Recording final : public PictureSource {
  public:
    Recording(std::unique_ptr<PictureSource> source, std::shared_ptr<HeldPicture> held,
              bool readAhead)
        : PictureSource(source->Name(), source->Width(), source->Height(), source->Streams()),
          m_source(std::move(source)),
          m_held(std::move(held)),
          m_wholeBytes(m_source->WholeBytes() + BytesFor(m_held->m_width, m_held->m_rows)),
          m_decoderBytes(m_source->DecoderBytes()) {
        m_palette = m_source->StoredPalette();
        if (!readAhead || m_held->m_rows == 0) return;
        try {
            m_thread = std::make_unique<WorkerThread>([this] { Decode(); });
        } catch (const std::system_error&) {
            // No second thread: the rows are read as they are asked for.
        }
    }

    ~Recording() override {
        if (!m_thread) return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_thread.reset();
    }

    void ReadRows(int count, Rgba* out) override {
        const int first = Height() - RowsLeft();
        TakeRows(count);
        if (count == 0) return;
        HeldPicture& held = *m_held;
        const int kept = std::clamp(held.m_rows - first, 0, count);
        const std::size_t width = std::size_t(Width());
        Rgba* const at = held.m_pixels.get() + std::size_t(first) * width;
        if (m_thread) {
            WaitFor(first + kept);
            std::memcpy(out, at, std::size_t(kept) * width * sizeof(Rgba));
            if (kept == count) return;
            // Every row to be kept is in: the second thread touches the source no more.
            m_thread.reset();
            m_source->ReadRows(count - kept, out + std::size_t(kept) * width);
            return;
        }
        m_source->ReadRows(count, out);
        std::memcpy(at, out, std::size_t(kept) * width * sizeof(Rgba));
        held.m_kept += kept;
    }

    // Taken before the second thread starts, which then has the source to itself.
    bool Opaque() const override { return m_held->m_opaque; }
    std::uint64_t WholeBytes() const override { return m_wholeBytes; }
    std::uint64_t DecoderBytes() const override { return m_decoderBytes; }

  private:
    // The second thread: the rows to be kept, in order, until they are all in or it is told
    // to stop; a failure is kept for the reader that needs the rows.
    void Decode() {
        HeldPicture& held = *m_held;
        const std::size_t width = std::size_t(Width());
        for (int row = 0; row < held.m_rows;) {
            const int count = std::min(kDecodeRows, held.m_rows - row);
            try {
                m_source->ReadRows(count, held.m_pixels.get() + std::size_t(row) * width);
            } catch (...) {
                {
                    std::lock_guard lock(m_mutex);
                    m_failure = std::current_exception();
                }
                m_decoded.notify_all();
                return;
            }
            row += count;
            bool wake;
            {
                std::lock_guard lock(m_mutex);
                held.m_kept = row;
                wake = m_wanted > 0 && row >= m_wanted;
                if (m_stop) return;
            }
            if (wake) m_decoded.notify_all();
        }
    }

    // Waits until the first `rows` rows are in the picture; throws what decoding them threw.
    void WaitFor(int rows) {
        if (m_held->m_kept.load() >= rows) return;
        std::unique_lock lock(m_mutex);
        m_wanted = rows;
        m_decoded.wait(lock, [&] { return m_held->m_kept.load() >= rows || m_failure; });
        m_wanted = 0;
        if (m_held->m_kept.load() < rows) std::rethrow_exception(m_failure);
    }

    std::unique_ptr<PictureSource> m_source;
    std::shared_ptr<HeldPicture> m_held;
    const std::uint64_t m_wholeBytes, m_decoderBytes;
    std::mutex m_mutex;
    std::condition_variable m_decoded;
    int m_wanted = 0;  // while the reader waits: the rows that wake it
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::unique_ptr<WorkerThread> m_thread;  // last: joined before the rest goes
};

// The kept rows read again from memory.
class HeldPicture::Replay final : public PictureSource {
  public:
    explicit Replay(std::shared_ptr<const HeldPicture> held)
        : PictureSource(held->m_name, held->m_width, held->m_height, false),
          m_held(std::move(held)) {
        m_palette = m_held->m_palette;
    }

    void ReadRows(int count, Rgba* out) override {
        const int first = Height() - RowsLeft();
        if (count > 0 && first + count > m_held->m_rows)
            throw std::out_of_range("rows " + std::to_string(first) + " to " +
                                    std::to_string(first + count - 1) + " of " + Name() +
                                    " asked for, and the first " + std::to_string(m_held->m_rows) +
                                    " are held");
        TakeRows(count);
        if (count == 0) return;
        std::memcpy(out, m_held->m_pixels.get() + std::size_t(first) * std::size_t(Width()),
                    std::size_t(count) * std::size_t(Width()) * sizeof(Rgba));
    }

    bool Opaque() const override { return m_held->m_opaque; }
    std::uint64_t WholeBytes() const override { return BytesFor(m_held->m_width, m_held->m_rows); }

  private:
    std::shared_ptr<const HeldPicture> m_held;
};

std::unique_ptr<PictureSource> HeldPicture::Record(std::unique_ptr<PictureSource> source, int rows,
                                                   bool readAhead,
                                                   std::shared_ptr<HeldPicture>& held) {
    held = std::make_shared<HeldPicture>(*source, rows);
    return std::make_unique<Recording>(std::move(source), held, readAhead);
}

std::unique_ptr<PictureSource> HeldPicture::Read() const {
    if (!Complete())
        throw std::logic_error("the rows of " + m_name + " are read again before all are kept");
    return std::make_unique<Replay>(shared_from_this());
}

}  // namespace tiles
