// Unique tiles and the map that places them: the engine hands every tile record of the grid to
// a UniqueTiles as it is packed, and at the end writes the distinct tiles in place of all of
// them. Tiles are compared on their 2-bit indexes, so after quantising.
//
// Tiles are numbered in order of first appearance as the grid is walked in its raster order.
// The engine walks bands (rows of tiles) whatever the order, so tiles are numbered as they are
// found and, walked Y then X, numbered again by first appearance in column order at the end.
// With mirroring, a tile equal to an earlier one mirrored as allowed (left-right, top-bottom or
// both) is that tile drawn mirrored; the image kept is the one at the tile's first place in the
// raster order, as it stands there (unmirrored). A set of tiles loaded before (a level's set,
// a font) keeps its tiles and their numbers first, as they are; the grid's tiles are found in
// it as in the tiles found so far, and its new tiles follow. Memory: the tiles kept (64 bytes each,
// and a slot of a hash table) and 4 bytes a grid cell; nothing per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tiles/errors.h"
#include "tiles/grid.h"
#include "tiles/tile_layout.h"

namespace tiles {

// The record of tile mirrored as the map entry's bits 14 and 15 say (flags: those bits alone).
void MirrorRecord(const std::uint8_t* record, std::uint16_t flags, std::uint8_t* out);

// Which mirrored copies of a tile count as that tile: none, left-right only, top-bottom only,
// or all three (left-right, top-bottom, both).
enum class Flips { None, X, Y, Both };

class UniqueTiles {
  public:
    // flips: the mirrored copies that count as one tile. maxTiles: more distinct tiles than this
    // (loaded ones included) throw TileSetError (TooManyTiles, maxTiles, base) as soon as one
    // more is found; 0 allows any number. base is only reported. loaded: the records of tiles
    // loaded before, 64 bytes each, which keep their numbers from 0 (a tile that repeats an
    // earlier one of them keeps its place, and the earlier one is found). Throws TileSetError
    // when loaded alone holds more than maxTiles, std::bad_alloc.
    UniqueTiles(const Grid& grid, Flips flips, std::uint64_t maxTiles = 0, std::uint32_t base = 0,
                std::span<const std::uint8_t> loaded = {});
    // flips: all mirrored copies count (Flips::Both), or none.
    UniqueTiles(const Grid& grid, bool flips, std::uint64_t maxTiles = 0, std::uint32_t base = 0)
        : UniqueTiles(grid, flips ? Flips::Both : Flips::None, maxTiles, base) {}

    // Takes the 64-byte record of tile (tileX, tileY). Every cell of the grid once, band after
    // band (tileY never goes down). Throws TileSetError, std::bad_alloc.
    void Add(int tileX, int tileY, const std::uint8_t* record);

    // Numbers the tiles by first appearance in the grid's raster order; once, after the last Add.
    void Finish();

    // Distinct tiles found, the loaded ones included.
    std::size_t Count() const { return m_tiles.size() / kRecordBytes; }
    // Tiles that were loaded before the grid's.
    std::size_t Loaded() const { return m_loaded; }
    // After Finish: the distinct tiles' records in order, 64 bytes each, the loaded first.
    std::span<const std::uint8_t> Tiles() const { return m_tiles; }
    // Cells of the grid that draw a tile mirrored.
    std::uint64_t Mirrored() const { return m_mirrored; }
    // After Finish: the map, one entry a cell in the grid's raster order, base added to every
    // tile number. Count() + base must not pass kMapTiles.
    std::vector<std::uint16_t> Map(std::uint32_t base = 0) const;

    // The most bytes a UniqueTiles of `cells` cells that finds `distinct` tiles holds, Finish
    // and one Map included.
    static std::uint64_t BytesFor(std::uint64_t cells, std::uint64_t distinct);

  private:
    static constexpr std::size_t kRecordBytes = 64;

    // A tile and, with mirroring, its three mirror images (left-right, top-bottom, both).
    using Images = std::uint8_t[4][kRecordBytes];
    // The table's key of a tile, and its images.
    std::uint64_t Key(const std::uint8_t* record, Images& images) const;
    // The kept tile the images show, as a cell: tile number << 2 | mirroring; or -1.
    std::int64_t Find(const Images& images, std::uint64_t key) const;
    void Insert(std::uint64_t key, std::uint32_t tile);
    void Grow();

    Grid m_grid;
    unsigned m_mirrorings;  // bit m set for each mirroring m that counts (bit 0 always)
    bool m_flips;           // any mirroring counts
    std::uint64_t m_maxTiles;
    std::uint32_t m_base;
    std::vector<std::uint8_t> m_tiles;  // records of the distinct tiles
    std::vector<std::uint64_t> m_keys;  // their keys, for a table that grows
    std::size_t m_loaded = 0;           // the first tiles, loaded before
    // Loaded tiles that repeat an earlier one exactly, left out of the table.
    std::vector<std::uint32_t> m_repeats;
    bool m_loadedMirrors = false;  // the loaded tiles hold a tile and its mirror image
    // Per cell in raster order: tile number << 2 | mirroring (1 left-right, 2 top-bottom).
    std::vector<std::uint32_t> m_cells;
    struct Slot {
        std::uint32_t hash;  // the high half of the tile's hash (the low half placed it)
        std::uint32_t tile;  // + 1; 0 is an empty slot
    };
    std::vector<Slot> m_slots;  // open addressing, a power of two long, at most half full
    std::uint64_t m_mirrored = 0;
};

// "N unique tiles of M", and with mirroring " (K mirrored copies)".
std::string FormatUniqueSummary(std::size_t unique, std::uint64_t cells, bool flips,
                                std::uint64_t mirrored);

}  // namespace tiles
