/*
 * Gives decoders one way to read bytes from memory, a regular file or a stream. A negative m_fd
 * means memory; m_regular means a file read by position; otherwise bytes come in order through
 * read. For descriptors, Fill loads m_buffer, Peek looks ahead in it, and Next, Read and Skip
 * consume from it, while ReadAt goes past it. The bytes of m_buffer from m_head on are the unread
 * ones, and the first of them lies at m_position, counted from where the input began.
 */
#include "tiles/read/picture_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tiles/errors.h"

namespace tiles::detail {

namespace {

// Bytes asked of the system at a time: big enough that a system call costs little per byte,
// small enough that a stream never holds much.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

PictureInput::PictureInput(Bytes bytes, std::string name)
    : m_name(std::move(name)), m_memory(bytes) {}

// keep holds whatever must live as long as the input does; it is null for standard input, which is
// therefore not closed here.
PictureInput::PictureInput(int fd, std::shared_ptr<const void> keep, std::string name)
    : m_name(std::move(name)), m_fd(fd), m_keep(std::move(keep)) {}

PictureInput::~PictureInput() = default;

std::unique_ptr<PictureInput> PictureInput::Open(const std::string& path, std::string name) {
    if (name.empty()) name = path;
    std::unique_ptr<PictureInput> input;
    if (path == "-") {
        input.reset(new PictureInput(STDIN_FILENO, nullptr, std::move(name)));
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // errno is saved first, since later calls may change it.
            const int err = errno;
            throw LoadError(
                err == ENOENT ? LoadError::Cause::Missing : LoadError::Cause::Unreadable,
                std::move(name), std::strerror(err));
        }
        // The descriptor is closed when the last input sharing it is gone, so a copy made by Again
        // can outlive the input it came from. It also closes when a check below throws.
        std::shared_ptr<const int> closer(new int(fd), [](const int* owned) {
            ::close(*owned);
            delete owned;
        });
        input.reset(new PictureInput(fd, std::move(closer), std::move(name)));
    }
    struct stat st;
    // open succeeds on a folder opened for reading, so the refusal has to come from fstat.
    if (::fstat(input->m_fd, &st) != 0) input->Fail(errno);
    if (S_ISDIR(st.st_mode))
        throw LoadError(LoadError::Cause::Unreadable, input->m_name, "a folder, not a picture");
    // A regular file of size 0 may still have content (as files under /proc do): read it as a
    // stream, to its end.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // Standard input may be a file already read in part. At offset 100 of 1000 bytes, m_start
        // becomes 100 and m_fileSize 900. If the offset can't be told or lies past the end, the
        // input stays a stream.
        const off_t at = ::lseek(input->m_fd, 0, SEEK_CUR);
        if (at >= 0 && at <= st.st_size) {
            input->m_regular = true;
            input->m_start = static_cast<std::uint64_t>(at);
            input->m_fileSize = static_cast<std::uint64_t>(st.st_size - at);
            input->m_openedSize = st.st_size;
            input->m_openedSeconds = st.st_mtim.tv_sec;
            input->m_openedNanoseconds = st.st_mtim.tv_nsec;
        }
    }
    return input;
}

// Has to be called before anything is consumed, because All gathers a stream from its current
// position on.
std::unique_ptr<PictureInput> PictureInput::Kept(std::unique_ptr<PictureInput> input,
                                                 std::uint64_t maxBytes) {
    if (input->Seekable()) return input;
    input->All(maxBytes);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(input->m_whole));
    // The view points into the shared vector, whose storage stays put when the pointer to it is
    // moved into m_keep below.
    std::unique_ptr<PictureInput> kept(new PictureInput(*bytes, input->m_name));
    kept->m_keep = std::move(bytes);
    return kept;
}

std::unique_ptr<PictureInput> PictureInput::Again() const {
    if (!Seekable())
        throw std::logic_error(m_name + ": a stream cannot be read again from its start");
    std::unique_ptr<PictureInput> again;
    if (m_fd < 0) {
        again.reset(new PictureInput(m_memory, m_name));
        again->m_keep = m_keep;
    } else {
        again.reset(new PictureInput(m_fd, m_keep, m_name));
        again->m_regular = m_regular;
        again->m_start = m_start;
        again->m_fileSize = m_fileSize;
        // The state at the first opening is copied, not taken afresh, so CheckUnchanged on the
        // copy also notices a write made before Again was called.
        again->m_openedSize = m_openedSize;
        again->m_openedSeconds = m_openedSeconds;
        again->m_openedNanoseconds = m_openedNanoseconds;
    }
    return again;
}

void PictureInput::CheckUnchanged() const {
    if (m_fd < 0 || !m_regular) return;
    struct stat st;
    if (::fstat(m_fd, &st) != 0) Fail(errno);
    // Compares the size of the whole file, not m_fileSize, which leaves out what lay before
    // m_start.
    if (st.st_size != m_openedSize || st.st_mtim.tv_sec != m_openedSeconds ||
        st.st_mtim.tv_nsec != m_openedNanoseconds)
        throw LoadError(
            LoadError::Cause::Changed, m_name,
            "another program wrote it meanwhile (its size or modification time changed)");
}

void PictureInput::Fail(int err) const {
    throw LoadError(LoadError::Cause::Unreadable, m_name, std::strerror(err));
}

std::optional<std::uint64_t> PictureInput::Size() const {
    if (m_fd < 0) return m_memory.size();
    if (m_regular) return m_fileSize;
    // A stream's length is known once its end has been met: 300 bytes consumed and 200 still
    // buffered make 500.
    if (m_ended) return m_position + (m_buffer.size() - m_head);
    return std::nullopt;
}

// Tries to have want unread bytes in the buffer and returns whether it added any. It moves and may
// reallocate the buffer, so views given earlier by Peek or Next are no longer valid. True can come
// with m_ended set; the next call then returns false.
bool PictureInput::Fill(std::size_t want) {
    if (m_ended) return false;
    if (m_head > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    const std::size_t have = m_buffer.size();
    const std::size_t ask = std::max(kChunk, want > have ? want - have : 0);
    m_buffer.resize(have + ask);
    std::size_t got = 0;
    // A regular file is read by position, so that inputs sharing its descriptor each keep their
    // own place.
    const std::uint64_t at = m_start + m_position + have;
    while (got < ask) {
        const ssize_t n = m_regular ? ::pread(m_fd, m_buffer.data() + have + got, ask - got,
                                              static_cast<off_t>(at + got))
                                    : ::read(m_fd, m_buffer.data() + have + got, ask - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // Drops the part of the buffer that was not filled, so that it isn't taken for content
            // after the throw.
            m_buffer.resize(have + got);
            Fail(err);
        }
        if (n == 0) {
            m_ended = true;
            break;
        }
        got += static_cast<std::size_t>(n);
        // A pipe hands over what it has; wait for more only while `want` is not met.
        if (have + got >= want) break;
    }
    m_buffer.resize(have + got);
    return got > 0;
}

// Leaves the position alone. Fewer than n bytes come back only when the input ends first.
Bytes PictureInput::Peek(std::size_t n) {
    if (m_fd < 0) {
        const std::size_t at = static_cast<std::size_t>(m_position);
        return m_memory.subspan(at, std::min(n, m_memory.size() - at));
    }
    while (m_buffer.size() - m_head < n && Fill(n)) {
    }
    return Bytes(m_buffer).subspan(m_head, std::min(n, m_buffer.size() - m_head));
}

// May give fewer than n bytes though more follow, as it hands out what is buffered and fills only
// an empty buffer. For n above 0, an empty view means the end.
Bytes PictureInput::Next(std::size_t n) {
    Bytes view;
    if (m_fd < 0) {
        const std::size_t at = static_cast<std::size_t>(m_position);
        view = m_memory.subspan(at, std::min(n, m_memory.size() - at));
    } else {
        if (m_head == m_buffer.size()) Fill(1);
        view = Bytes(m_buffer).subspan(m_head, std::min(n, m_buffer.size() - m_head));
        m_head += view.size();
    }
    m_position += view.size();
    return view;
}

std::size_t PictureInput::Read(std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const Bytes piece = Next(n - done);
        if (piece.empty()) break;
        std::memcpy(dst + done, piece.data(), piece.size());
        done += piece.size();
    }
    return done;
}

std::uint64_t PictureInput::Skip(std::uint64_t n) {
    if (m_fd < 0) {
        const std::uint64_t step = std::min<std::uint64_t>(n, m_memory.size() - m_position);
        m_position += step;
        return step;
    }
    // In a 4000-byte file at position 1000 with 200 bytes buffered, Skip(5000) takes the 200,
    // jumps 2800 to the end without reading, finds nothing more in the loop and returns 3000. A
    // stream has to read what it skips.
    const std::uint64_t buffered = std::min<std::uint64_t>(n, m_buffer.size() - m_head);
    m_head += static_cast<std::size_t>(buffered);
    m_position += buffered;
    std::uint64_t done = buffered;
    if (m_regular && done < n) {
        // The buffer is all consumed: the next read starts at the new position.
        const std::uint64_t end = m_start + m_fileSize;
        const std::uint64_t at = m_start + m_position;
        const std::uint64_t step = std::min<std::uint64_t>(n - done, end > at ? end - at : 0);
        m_position += step;
        done += step;
    }
    while (done < n) {
        const Bytes piece =
            Next(static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kChunk)));
        if (piece.empty()) break;
        done += piece.size();
    }
    return done;
}

// The offset counts from the input's start. Neither the position nor the buffer changes, so calls
// can be mixed with Next. A pipe can't be read by position, and there pread's error makes this
// throw.
std::size_t PictureInput::ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    if (m_fd < 0) {
        if (offset >= m_memory.size()) return 0;
        const std::size_t count = std::min<std::uint64_t>(n, m_memory.size() - offset);
        std::memcpy(dst, m_memory.data() + offset, count);
        return count;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(m_fd, dst + done, n - done, static_cast<off_t>(m_start + offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Fills the pieces in order with consecutive bytes from offset and returns the total, which is
// short when the input ends first.
std::size_t PictureInput::ReadAt(std::uint64_t offset, std::span<const Piece> pieces) {
    std::size_t done = 0;
    if (m_fd < 0) {
        for (const Piece& piece : pieces) {
            const std::size_t got = ReadAt(offset + done, piece.dst, piece.n);
            done += got;
            if (got < piece.n) break;
        }
        return done;
    }
    // The pieces not yet filled, the first of them perhaps in part.
    constexpr std::size_t kMaxPieces = 64;
    iovec vectors[kMaxPieces];
    std::size_t next = 0, into = 0;  // the first piece not filled, and its bytes filled
    while (next < pieces.size()) {
        std::size_t count = 0;
        for (std::size_t i = next; i < pieces.size() && count < kMaxPieces; ++i, ++count) {
            const std::size_t skip = i == next ? into : 0;
            vectors[count] = {pieces[i].dst + skip, pieces[i].n - skip};
        }
        const ssize_t got = ::preadv(m_fd, vectors, static_cast<int>(count),
                                     static_cast<off_t>(m_start + offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        // Works out where a partial read stopped. For pieces of 100 and 50 bytes and 120 read,
        // next becomes 1 and into 20, and the next call goes on 20 bytes into the second piece.
        for (auto left = static_cast<std::size_t>(got); left > 0;) {
            const std::size_t take = std::min(left, pieces[next].n - into);
            left -= take;
            into += take;
            if (into == pieces[next].n) {
                ++next;
                into = 0;
            }
        }
        while (next < pieces.size() && pieces[next].n == 0) ++next;
    }
    return done;
}

Bytes PictureInput::All(std::uint64_t maxBytes) {
    if (m_fd < 0) return m_memory;
    auto tooLarge = [&] {
        throw LoadError(
            LoadError::Cause::OverMemoryBudget, m_name,
            "the file is larger than the budget of " + std::to_string(maxBytes >> 20) + " MiB");
    };
    // A regular file over the budget is refused before any of it is read here; a stream's size
    // isn't known yet, so the loop checks it as it grows.
    if (m_regular && m_fileSize > maxBytes) tooLarge();
    if (m_regular) m_whole.reserve(static_cast<std::size_t>(m_fileSize));
    for (;;) {
        const Bytes piece = Next(kChunk);
        if (piece.empty()) break;
        if (m_whole.size() + piece.size() > maxBytes) tooLarge();
        m_whole.insert(m_whole.end(), piece.begin(), piece.end());
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. The view
    // returned is of m_whole and lasts no longer than this input.
    std::vector<std::uint8_t>().swap(m_buffer);
    m_head = 0;
    return m_whole;
}

}  // namespace tiles::detail
