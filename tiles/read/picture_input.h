// The bytes of a picture as the row sources read them: a file read through its descriptor a
// piece at a time by position (never whole, never mapped), standard input or a pipe read like
// `cat` reads it, or bytes already in memory. Internal to the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tiles::detail {

using Bytes = std::span<const std::uint8_t>;

class PictureInput {
  public:
    // Bytes in memory, which must outlive the input; name stands in for the path in errors.
    PictureInput(Bytes bytes, std::string name);
    // Opens path for reading; "-" is standard input, which is read but not closed. A folder is
    // refused here. name, when given, stands in for the path in errors. Throws LoadError
    // (Missing, Unreadable).
    static std::unique_ptr<PictureInput> Open(const std::string& path, std::string name = {});
    // A stream's bytes to its end, kept in memory (within maxBytes, else LoadError
    // OverMemoryBudget) so that the input can be read again; a seekable input as it is.
    static std::unique_ptr<PictureInput> Kept(std::unique_ptr<PictureInput> input,
                                              std::uint64_t maxBytes);
    // Another input over the same open file or bytes, from their start, which keeps them open
    // for as long as it lives; every input reads by its own position. Seekable() only.
    std::unique_ptr<PictureInput> Again() const;
    // Throws LoadError Changed when the file's size or modification time are no longer those it
    // had when it was opened: another program wrote it meanwhile, and what was read of it may
    // be of two versions. Nothing for memory and streams.
    void CheckUnchanged() const;
    ~PictureInput();
    PictureInput(const PictureInput&) = delete;
    PictureInput& operator=(const PictureInput&) = delete;

    const std::string& Name() const { return m_name; }

    // The whole length in bytes when it is known: memory, a regular file, or a stream that has
    // already been read to its end.
    std::optional<std::uint64_t> Size() const;
    // True when ReadAt works: memory and regular files.
    bool Seekable() const { return m_fd < 0 || m_regular; }
    // Bytes consumed so far.
    std::uint64_t Position() const { return m_position; }

    // Up to n bytes from the current position, without consuming them; fewer only where the
    // input ends. The view lasts until the next call.
    Bytes Peek(std::size_t n);
    // Consumes and returns the next bytes, at most n and at least 1 unless the input has ended
    // (then none). The view lasts until the next call.
    Bytes Next(std::size_t n);
    // Copies the next n bytes to dst; returns fewer only where the input ends.
    std::size_t Read(std::uint8_t* dst, std::size_t n);
    // Passes over n bytes (seeking where it can); returns fewer only where the input ends.
    std::uint64_t Skip(std::uint64_t n);
    // Copies n bytes found at offset (from the start of the input) to dst, leaving the position
    // alone; returns fewer only where the input ends. Seekable() only.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n);
    // Where a part of a positioned read goes: n bytes to dst.
    struct Piece {
        std::uint8_t* dst;
        std::size_t n;
    };
    // Copies the bytes found at offset into the pieces in turn, as many as they hold, in one
    // system call where the system allows (rows can land in any order without a copy); returns
    // the bytes copied, fewer only where the input ends. Seekable() only.
    std::size_t ReadAt(std::uint64_t offset, std::span<const Piece> pieces);

    // Everything from the start of the input to its end, in memory (memory input is handed
    // out as it is). Throws LoadError TooLarge when that is over maxBytes. Position() must be
    // 0 for a stream.
    Bytes All(std::uint64_t maxBytes);

  private:
    PictureInput(int fd, std::shared_ptr<const void> keep, std::string name);
    // Reads more bytes into the buffer; false at the end of the input.
    bool Fill(std::size_t want);
    [[noreturn]] void Fail(int err) const;

    std::string m_name;
    int m_fd = -1;  // -1 for memory
    // Closes the descriptor, or frees the kept bytes, with the last input over them.
    std::shared_ptr<const void> m_keep;
    bool m_regular = false;
    std::uint64_t m_fileSize = 0;  // regular files: bytes from the start offset to the end
    std::uint64_t m_start = 0;     // where the file's offset stood when it was opened
    // Regular files: the size and modification time when opened.
    std::int64_t m_openedSize = 0;
    std::int64_t m_openedSeconds = 0, m_openedNanoseconds = 0;
    bool m_ended = false;

    Bytes m_memory;
    std::vector<std::uint8_t> m_buffer;  // streams: bytes read but not consumed
    std::size_t m_head = 0;              // first unconsumed byte in m_buffer
    std::vector<std::uint8_t> m_whole;   // All() of a stream
    std::uint64_t m_position = 0;
};

}  // namespace tiles::detail
