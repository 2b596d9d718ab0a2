#include "tiles/convert/unique_tiles.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tiles/tile_layout.h"

namespace tiles {

namespace {

static_assert(kTileBytes == 64);

constexpr std::uint32_t kMirrorX = 1, kMirrorY = 2;  // a cell's mirroring, the map's bits >> 14

std::uint32_t LoadLong(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void StoreLong(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A tile row mirrored left-right: pixel p (bits 2p, 2p + 1) goes to pixel 15 - p.
std::uint32_t MirrorLong(std::uint32_t v) {
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// Mirroring as the map's bits (flags >> 14: 1 left-right, 2 top-bottom).
void Mirror(const std::uint8_t* record, std::uint32_t mirroring, std::uint8_t* out) {
    for (int r = 0; r < kTileSize; ++r) {
        std::uint32_t v = LoadLong(record + kTileRowBytes * r);
        if (mirroring & kMirrorX) v = MirrorLong(v);
        const int to = (mirroring & kMirrorY) ? kTileSize - 1 - r : r;
        StoreLong(v, out + kTileRowBytes * to);
    }
}

// 64 bits of a record, mixed so that a table may take the low bits.
std::uint64_t Hash(const std::uint8_t* record) {
    std::uint64_t h = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < kTileBytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, record + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    h *= 0x94D049BB133111EBu;
    return h ^ (h >> 29);
}

// The mirrorings that leave record as it is (bit k set for mirroring k; 0 always).
unsigned Symmetries(const std::uint8_t* record) {
    unsigned found = 1;
    std::uint8_t image[kTileBytes];
    for (std::uint32_t m = 1; m < 4; ++m) {
        Mirror(record, m, image);
        if (std::memcmp(image, record, kTileBytes) == 0) found |= 1u << m;
    }
    return found;
}

}  // namespace

TooManyTiles::TooManyTiles(std::uint64_t limit, std::uint32_t base)
    : std::runtime_error("more than " + std::to_string(limit) + " unique tiles" +
                         (base > 0 ? " (tile numbers from " + std::to_string(base) + ")" : "") +
                         ", and a map numbers at most " + std::to_string(kMapTiles)),
      limit(limit),
      base(base) {}

void MirrorRecord(const std::uint8_t* record, std::uint16_t flags, std::uint8_t* out) {
    Mirror(record, flags >> 14, out);
}

UniqueTiles::UniqueTiles(const Grid& grid, bool flips, std::uint64_t maxTiles, std::uint32_t base)
    : m_grid(grid), m_flips(flips), m_maxTiles(maxTiles), m_base(base) {
    const auto cells = static_cast<std::size_t>(std::max(grid.xTiles, 0)) *
                       static_cast<std::size_t>(std::max(grid.yTiles, 0));
    m_cells.assign(cells, 0);
    m_slots.assign(1024, Slot{0, 0});
}

std::int64_t UniqueTiles::Find(const std::uint8_t* record, std::uint64_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.tile == 0) return -1;
        if (slot.hash == hash &&
            std::memcmp(m_tiles.data() + std::size_t{slot.tile - 1} * kRecordBytes, record,
                        kRecordBytes) == 0)
            return slot.tile - 1;
    }
}

void UniqueTiles::Insert(std::uint64_t hash, std::uint32_t tile) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].tile != 0) i = (i + 1) & mask;
    m_slots[i] = Slot{hash, tile + 1};
}

void UniqueTiles::Grow() {
    std::vector<Slot> old(m_slots.size() * 2, Slot{0, 0});
    old.swap(m_slots);
    for (const Slot& slot : old)
        if (slot.tile != 0) Insert(slot.hash, slot.tile - 1);
}

void UniqueTiles::Add(int tileX, int tileY, const std::uint8_t* record) {
    std::uint32_t& cell = m_cells[static_cast<std::size_t>(TileNumber(m_grid, tileX, tileY))];
    const std::uint64_t hash = Hash(record);
    if (const std::int64_t found = Find(record, hash); found >= 0) {
        cell = static_cast<std::uint32_t>(found) << 2;
        return;
    }
    if (m_flips) {
        // This tile is kept tile k mirrored m when its mirror image m is tile k.
        std::uint8_t image[kTileBytes];
        for (std::uint32_t m = 1; m < 4; ++m) {
            Mirror(record, m, image);
            if (const std::int64_t found = Find(image, Hash(image)); found >= 0) {
                cell = static_cast<std::uint32_t>(found) << 2 | m;
                return;
            }
        }
    }
    const std::uint64_t count = Count();
    if (m_maxTiles > 0 && count >= m_maxTiles) throw TooManyTiles(m_maxTiles, m_base);
    if (2 * (count + 1) > m_slots.size()) Grow();
    m_tiles.insert(m_tiles.end(), record, record + kRecordBytes);
    Insert(hash, static_cast<std::uint32_t>(count));
    cell = static_cast<std::uint32_t>(count) << 2;
}

void UniqueTiles::Finish() {
    // Walked X then Y the bands came in raster order and every number already is the tile's
    // first appearance. Walked Y then X a tile was first found at a place that may come after
    // another of its places in column order; it takes the number and the image of its first
    // place in that order, and every cell's mirroring is made relative to that image.
    const std::size_t count = Count();
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> renumbered(count, kNone);
    std::vector<std::uint8_t> firstMirroring(count, 0);
    std::vector<std::uint8_t> tiles(m_tiles.size());
    std::uint32_t next = 0;
    for (const std::uint32_t cell : m_cells) {
        const std::uint32_t old = cell >> 2;
        if (renumbered[old] != kNone) continue;
        renumbered[old] = next;
        firstMirroring[old] = static_cast<std::uint8_t>(cell & 3);
        Mirror(m_tiles.data() + std::size_t{old} * kRecordBytes, cell & 3,
               tiles.data() + std::size_t{next} * kRecordBytes);
        ++next;
    }
    // A tile that is its own mirror image can be drawn with more than one mirroring: the map
    // says the least (none before left-right before top-bottom before both).
    std::vector<std::uint8_t> symmetries(count);
    for (std::size_t k = 0; k < count; ++k)
        symmetries[k] = static_cast<std::uint8_t>(Symmetries(tiles.data() + k * kRecordBytes));
    m_mirrored = 0;
    for (std::uint32_t& cell : m_cells) {
        const std::uint32_t old = cell >> 2, tile = renumbered[old];
        const std::uint32_t relative = (cell & 3) ^ firstMirroring[old];
        std::uint32_t least = relative;
        for (std::uint32_t s = 1; s < 4; ++s)
            if (symmetries[tile] >> s & 1) least = std::min(least, relative ^ s);
        cell = tile << 2 | least;
        if (least != 0) ++m_mirrored;
    }
    m_tiles.swap(tiles);
}

std::vector<std::uint16_t> UniqueTiles::Map(std::uint32_t base) const {
    std::vector<std::uint16_t> map(m_cells.size());
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        map[i] = static_cast<std::uint16_t>((((m_cells[i] >> 2) + base) & kMapTileMask) |
                                            (m_cells[i] & 3) << 14);
    return map;
}

std::string FormatUniqueSummary(std::size_t unique, std::uint64_t cells, bool flips,
                                std::uint64_t mirrored) {
    std::string text = std::to_string(unique) +
                       (unique == 1 ? " unique tile of " : " unique tiles of ") +
                       std::to_string(cells);
    if (flips)
        text += " (" + std::to_string(mirrored) +
                (mirrored == 1 ? " mirrored copy)" : " mirrored copies)");
    return text;
}

}  // namespace tiles
