// Opening pictures to be read a few rows at a time. The format is recognised by the first bytes
// of the content, never the name; the size the header claims is checked against the limits
// before any row is decoded or any pixel memory is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tiles/limits.h"
#include "tiles/picture_source.h"

namespace tiles {

namespace detail {
class PictureInput;
}

// Opens a picture recognised by its first bytes; "-" is standard input, and pipes and FIFOs
// are read as streams. A folder, a device or a file that starts like no picture is refused
// before the rest is read; so is, while Limits::checkPlausible holds, a header that claims more
// pixels than PlausiblePixels gives for the file's size. Throws LoadError.
std::unique_ptr<PictureSource> OpenPicture(const std::string& path, const Limits& limits);

// The same for bytes in memory (the built-in sample), which must outlive the source; name
// stands in for the path in errors.
std::unique_ptr<PictureSource> OpenPicture(std::span<const std::uint8_t> bytes,
                                           const std::string& name, const Limits& limits);

// A picture opened once and read as many times as a run needs, every time from its start and
// from the same file: a file through the one descriptor, by position, so that a new file put in
// its place meanwhile (an editor saving) is not read; standard input and pipes kept in memory
// when they are to be read more than once. A file written in place meanwhile is refused.
class PictureFile {
  public:
    // Opens path ("-" standard input) to be read `reads` times; a stream read more than once is
    // kept in memory, within limits.memoryBudget. name, when given, stands in for the path in
    // errors. Throws LoadError (Missing, Unreadable, OverMemoryBudget).
    PictureFile(const std::string& path, int reads, const Limits& limits, std::string name = {});
    // Bytes in memory (the built-in sample), which must outlive it; name stands in for the path.
    PictureFile(std::span<const std::uint8_t> bytes, const std::string& name);
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // The picture from its start, as OpenPicture gives it; the source keeps the file open.
    // Throws LoadError, Changed when the file is no longer as it was when opened;
    // std::logic_error for a stream not kept, read a second time.
    std::unique_ptr<PictureSource> Read(const Limits& limits);
    // Throws LoadError Changed when the file's size or modification time differ from those it
    // had when it was opened: what was read of it may mix two versions. A run calls it after its
    // last read, before it writes anything made from the picture.
    void CheckUnchanged() const;
    // The bytes of a stream kept in memory, which a run holds beside its other memory.
    std::uint64_t KeptBytes() const { return m_keptBytes; }

  private:
    std::unique_ptr<detail::PictureInput> m_input;  // never read itself but for a lone stream
    std::uint64_t m_keptBytes = 0;
};

}  // namespace tiles
