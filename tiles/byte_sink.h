// Where a role's bytes go: the engine writes packed bytes and listings, the picture writers
// their files, into a ByteSink without knowing whether it is a file being replaced, a pipe or a
// buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tiles {

class ByteSink {
  public:
    virtual ~ByteSink() = default;

    // The name the bytes go to, for errors.
    virtual const std::string& Path() const = 0;
    // True when WriteAt may place bytes anywhere; a stream takes Write only.
    virtual bool Seekable() const = 0;
    // Appends after the furthest byte written so far. Throws FileError.
    virtual void Write(std::string_view bytes) = 0;
    // Writes at offset; Seekable() sinks only (std::logic_error otherwise). Throws FileError.
    virtual void WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
};

}  // namespace tiles
